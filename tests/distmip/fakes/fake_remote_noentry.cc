// A library under the transport library's name that lacks its entry.
extern "C" int fake_remote_without_entry() { return 7; }
