// A fake MPI library for the binding's tests, built in two kinds: with
// pointer handles to objects of its own (FAKE_POINTER_HANDLES) or with fixed
// 32-bit integer handles. It records what reaches it, so a test can see the
// values the binding resolved and passed on. FAKE_WEAK_SEND leaves MPI_Send
// a weak symbol that nothing defines.
#include <cstdint>

extern "C" {

#ifdef FAKE_POINTER_HANDLES
struct fake_object { int id; };
typedef fake_object *H;
fake_object ompi_mpi_byte{1}, ompi_mpi_unsigned_char{2}, ompi_mpi_short{3}, ompi_mpi_unsigned_short{4},
    ompi_mpi_int{5}, ompi_mpi_unsigned{6}, ompi_mpi_long_long_int{7}, ompi_mpi_unsigned_long_long{8},
    ompi_mpi_float{9}, ompi_mpi_double{10}, ompi_mpi_comm_world{11}, ompi_mpi_comm_null{12},
    ompi_mpi_group_null{13}, ompi_request_null{14};
#define WORLD (&ompi_mpi_comm_world)
#else
typedef int H;
void MPID_Init() {}
#define WORLD 0x44000000
#endif

// Settings and records the tests read and write.
int fake_size = 1;
int fake_rank = 0;
int fake_fail_dest = -1;  // a Send to this rank fails
int fake_sends = 0;
int fake_send_dest[16];
int fake_send_tag[16];
int fake_send_value[16];
H fake_send_type;
int fake_aborts = 0;
long long fake_requests_seen[8];  // what Waitany/Testany saw, widened
long long fake_answer = 42;
int fake_make_value() { return 7; }
int fake_constructor_calls = 0;
int fake_constructor_count = -1;

// A constructor with the host-supplied shape: counts its call and refuses.
int fake_constructor(int, void **, int option_count, char **, void **out) {
  fake_constructor_calls++;
  fake_constructor_count = option_count;
  *out = nullptr;
  return -2;
}

int MPI_Init_thread(int *, char ***, int, int *provided) { *provided = 3; return 0; }
int MPI_Initialized(int *flag) { *flag = 1; return 0; }
int MPI_Query_thread(int *level) { *level = 3; return 0; }
int MPI_Finalize() { return 0; }
int MPI_Abort(H, int) { fake_aborts++; return 0; }
#ifdef FAKE_WEAK_SEND
int MPI_Send(const void *, int, H, int, int, H) __attribute__((weak));
void *fake_send_reference() { return reinterpret_cast<void *>(&MPI_Send); }
#else
int MPI_Send(const void *buf, int, H type, int dest, int tag, H comm) {
  if (comm != WORLD || dest == fake_fail_dest) return 1;
  if (fake_sends < 16) {
    fake_send_dest[fake_sends] = dest;
    fake_send_tag[fake_sends] = tag;
    fake_send_value[fake_sends] = *static_cast<const int *>(buf);
  }
  fake_sends++;
  fake_send_type = type;
  return 0;
}
#endif
int MPI_Recv(void *, int, H, int, int, H, void *) { return 0; }
int MPI_Bcast(void *, int, H, int, H) { return 0; }
int MPI_Comm_size(H comm, int *size) { if (comm != WORLD) return 5; *size = fake_size; return 0; }
int MPI_Comm_rank(H comm, int *rank) { if (comm != WORLD) return 5; *rank = fake_rank; return 0; }
int MPI_Comm_free(H *) { return 0; }
int MPI_Group_free(H *) { return 0; }
int MPI_Cancel(H *) { return 0; }
int MPI_Request_get_status(H, int *, void *) { return 0; }
int MPI_Request_free(H *) { return 0; }
int MPI_Get_count(const void *, H, int *) { return 0; }
// Both record the handles they get and replace each with handle + 1.
static void see_requests(int count, H *requests) {
  for (int i = 0; i < count && i < 8; i++) {
    fake_requests_seen[i] = (long long)(intptr_t)requests[i];
#ifndef FAKE_POINTER_HANDLES
    requests[i] = requests[i] + 1;
#endif
  }
}
int MPI_Waitany(int count, H *requests, int *index, void *) { see_requests(count, requests); *index = 0; return 0; }
int MPI_Comm_group(H, H *) { return 0; }
int MPI_Group_incl(H, int, const int *, H *) { return 0; }
int MPI_Comm_create(H, H, H *) { return 0; }
int MPI_Irecv(void *, int, H, int, int, H, H *) { return 0; }
int MPI_Iprobe(int, int, H, int *, void *) { return 0; }
int MPI_Testany(int count, H *requests, int *index, int *flag, void *) {
  see_requests(count, requests);
  *index = 0;
  *flag = 1;
  return 0;
}
int MPI_Test_cancelled(const void *, int *) { return 0; }
int MPI_Wait(H *, void *) { return 0; }
#ifndef FAKE_NO_PROCESSOR_NAME
int MPI_Get_processor_name(char *name, int *length) { name[0] = 'x'; name[1] = 0; *length = 1; return 0; }
#endif
}
