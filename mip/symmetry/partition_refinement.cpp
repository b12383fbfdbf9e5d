// Ordered partition, counting refinement and trail undo of the automorphism
// search.
#include "mip/symmetry/partition_refinement.h"

#include <cstring>
#include <initializer_list>

#include "runtime/errors.h"
#include "runtime/sort.h"

namespace {

// Scrambles a word with the SplitMix64 finaliser so that close inputs, such as small counts, give
// unrelated outputs. symm_refine adds the results up, and plain sums of small numbers would
// collide easily.
uint64_t mix64(uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// The nesting makes the argument order matter. The third argument also separates the kinds of
// digest term: part counts are at least 0, while symm_refine passes -1 for reached vertices and -2
// for the splitter's summary.
uint64_t mix3(int64_t a, int64_t b, int64_t c) {
  return mix64(static_cast<uint64_t>(a) ^ mix64(static_cast<uint64_t>(b) ^ mix64(static_cast<uint64_t>(c))));
}

// Does not test for an empty list: n + 1 records cover n non-empty cells plus the one part that
// split_move holds empty for a moment. The caller has to set first and size.
int32_t cell_take(SymmPartition *p) {
  const int32_t r = p->free_head;
  p->free_head = p->cells[r].link;
  PartitionCell *c = &p->cells[r];
  c->count = 0;
  c->queued = 0;
  c->link = -1;
  c->touched = 0;
  return r;
}

void cell_give(SymmPartition *p, int32_t r) {
  p->cells[r].link = p->free_head;
  p->cells[r].size = 0;
  p->free_head = r;
}

// Room for n + 1 pairs is enough, because a pair stands for a split that added at least one cell.
void trail_push(SymmPartition *p, int64_t first, int64_t size) {
  p->trail[2 * p->trail_top] = first;
  p->trail[2 * p->trail_top + 1] = size;
  ++p->trail_top;
}

// Counts one splitter edge at u: u moves from its part (count c) to the part
// of count c + 1 that follows it, made at need at the part's end; a part left
// empty returns to the pool at once, so that the n + 1 records suffice.
// Vertices of singleton cells stay where they are.
void split_move(SymmPartition *p, int64_t u, int64_t *touched_count) {
  const int64_t pos = p->inv[u];
  const int32_t r = p->cell[pos];
  PartitionCell *part = &p->cells[r];
  // The first visit saves the cell's range and queue state, since its record may be emptied and
  // reused before symm_refine finishes the cell. New parts carry touched = 2, so reaching one
  // again registers nothing.
  if (!part->touched) {
    if (part->size == 1) return;
    part->touched = 1;
    part->count = 0;
    part->link = -1;
    part->back = -1;
    int64_t *t = p->touched + 3 * (*touched_count)++;
    t[0] = part->first;
    t[1] = part->size;
    t[2] = part->queued;
  }
  int32_t q = part->link;
  // Parts stand in ascending count, so the wanted one comes next or is absent. A new part starts
  // empty at this part's end and grows leftwards: if the part covers 4 .. 6 and the vertex at 5
  // moves, positions 5 and 6 swap, the part shrinks to 4 .. 5 and the new one becomes 6 .. 6.
  if (q < 0 || p->cells[q].count != part->count + 1) {
    const int32_t fresh = cell_take(p);
    PartitionCell *nq = &p->cells[fresh];
    nq->first = part->first + part->size;
    nq->size = 0;
    nq->count = part->count + 1;
    nq->touched = 2;
    nq->link = part->link;
    nq->back = r;
    if (part->link >= 0) p->cells[part->link].back = fresh;
    part->link = fresh;
    q = fresh;
  }
  PartitionCell *next = &p->cells[q];
  const int64_t last = part->first + part->size - 1;
  symm_swap_positions(p, pos, last);
  --part->size;
  --next->first;
  ++next->size;
  p->cell[next->first] = q;
  // The links are mended before cell_give overwrites link. Another record may now hold the range's
  // first position, which is why symm_refine finds the parts by position.
  if (part->size == 0) {
    if (part->back >= 0) p->cells[part->back].link = part->link;
    next->back = part->back;
    cell_give(p, r);
  }
}

}  // namespace

void symm_swap_positions(SymmPartition *p, int64_t a, int64_t b) {
  if (a == b) return;
  const int64_t va = p->lab[a], vb = p->lab[b];
  p->lab[a] = vb;
  p->lab[b] = va;
  p->inv[vb] = a;
  p->inv[va] = b;
  // Once a first leaf exists, perm maps the vertex it has at a position to the one there now, so a
  // swap changes two images. A vertex enters support once and stays there even if its image
  // returns to itself.
  if (!p->have_first) return;
  for (int64_t pos : {a, b}) {
    const int64_t x = p->first_lab[pos];
    p->perm[x] = p->lab[pos];
    if (!p->in_support[x]) {
      p->in_support[x] = 1;
      p->support[p->support_count++] = x;
    }
  }
}

void symm_partition_free(SymmPartition *p) {
  if (!p) return;
  mem_free(&p->lab);
  mem_free(&p->inv);
  mem_free(&p->cell);
  mem_free(&p->cells);
  mem_free(&p->queue);
  mem_free(&p->trail);
  mem_free(&p->snapshot);
  mem_free(&p->hit);
  mem_free(&p->hit_count);
  mem_free(&p->touched);
  mem_free(&p->trace_cells);
  mem_free(&p->trace_digest);
  mem_free(&p->first_lab);
  mem_free(&p->first_inv);
  mem_free(&p->perm);
  mem_free(&p->support);
  mem_free(&p->in_support);
  std::memset(p, 0, sizeof(*p));
}

int symm_partition_create(SymmPartition *p, const SymmGraph *g, TickCounter *ticks) {
  // Cleared first so that symm_partition_free can take the half-filled structure when an
  // allocation fails.
  std::memset(p, 0, sizeof(*p));
  const int64_t n = g->n;
  const uint64_t un = static_cast<uint64_t>(n), un1 = un + 1;
  p->lab = static_cast<int64_t *>(mem_alloc(un * sizeof(int64_t)));
  p->inv = static_cast<int64_t *>(mem_alloc(un * sizeof(int64_t)));
  p->cell = static_cast<int32_t *>(mem_alloc(un * sizeof(int32_t)));
  p->cells = static_cast<PartitionCell *>(mem_alloc(un1 * sizeof(PartitionCell)));
  p->queue = static_cast<int64_t *>(mem_alloc(un1 * sizeof(int64_t)));
  p->trail = static_cast<int64_t *>(mem_alloc(2 * un1 * sizeof(int64_t)));
  p->snapshot = static_cast<int64_t *>(mem_alloc(un * sizeof(int64_t)));
  p->hit = static_cast<int64_t *>(mem_alloc(un * sizeof(int64_t)));
  p->hit_count = static_cast<int32_t *>(mem_calloc(un, sizeof(int32_t)));
  p->touched = static_cast<int64_t *>(mem_alloc(3 * un1 * sizeof(int64_t)));
  p->trace_cells = static_cast<int64_t *>(mem_alloc(un1 * sizeof(int64_t)));
  p->trace_digest = static_cast<uint64_t *>(mem_alloc(un1 * sizeof(uint64_t)));
  p->first_lab = static_cast<int64_t *>(mem_alloc(un * sizeof(int64_t)));
  p->first_inv = static_cast<int64_t *>(mem_alloc(un * sizeof(int64_t)));
  p->perm = static_cast<int64_t *>(mem_alloc(un * sizeof(int64_t)));
  p->support = static_cast<int64_t *>(mem_alloc(un * sizeof(int64_t)));
  p->in_support = static_cast<int32_t *>(mem_calloc(un, sizeof(int32_t)));
  if (!p->lab || !p->inv || !p->cell || !p->cells || !p->queue || !p->trail || !p->snapshot || !p->hit ||
      !p->hit_count || !p->touched || !p->trace_cells || !p->trace_digest || !p->first_lab || !p->first_inv ||
      !p->perm || !p->support || !p->in_support) {
    symm_partition_free(p);
    return ZRVERR_NO_MEMORY;
  }
  p->n = n;
  // The adjacency is borrowed, so the graph has to outlive the partition.
  p->start = g->start;
  p->adj = g->adj;
  p->ticks = ticks ? ticks : tick_default_counter();
  p->level = -1;
  p->first_leaf_cells = n;
  p->target_limit = n;
  for (int64_t v = 0; v <= n; ++v) p->cells[v].link = v < n ? static_cast<int32_t>(v + 1) : -1;
  p->free_head = 0;
  return 0;
}

int symm_initial_partition(SymmPartition *p, const int64_t *colour) {
  const int64_t n = p->n;
  TickCounter *tc = p->ticks;
  // Bucket by colour; inside a colour the vertices keep ascending index.
  for (int64_t v = 0; v < n; ++v) p->lab[v] = v;
  sort_perm64_by_long_asc(n, colour, p->lab, tc);
  for (int64_t a = 0; a < n;) {
    int64_t b = a + 1;
    while (b < n && colour[p->lab[b]] == colour[p->lab[a]]) ++b;
    // Makes the order independent of how the colour sort treats ties. Colours 7, 3, 7, 3 give the
    // vertices 1, 3, 0, 2 and cells starting at 0 and 2.
    sort_long_asc(b - a, p->lab + a, tc);
    const int32_t r = cell_take(p);
    p->cells[r].first = a;
    p->cells[r].size = b - a;
    p->cells[r].queued = 1;
    for (int64_t pos = a; pos < b; ++pos) p->cell[pos] = r;
    p->queue[p->cell_count++] = a;
    a = b;
  }
  for (int64_t pos = 0; pos < n; ++pos) p->inv[p->lab[pos]] = pos;
  // Split every cell by degree, degrees ascending; the smallest degree keeps
  // the cell's record.
  const int64_t cells_from_colours = p->cell_count;
  // Cells appended by this loop already have a uniform degree, so the earlier count bounds it. hit
  // and touched are borrowed for degrees and a permutation.
  for (int64_t k = 0; k < cells_from_colours; ++k) {
    const int64_t a = p->queue[k];
    const int32_t r = p->cell[a];
    const int64_t s = p->cells[r].size;
    if (s < 2) continue;
    bool uniform = true;
    const int64_t d0 = p->start[p->lab[a] + 1] - p->start[p->lab[a]];
    for (int64_t i = 0; i < s; ++i) {
      const int64_t v = p->lab[a + i];
      p->hit[i] = p->start[v + 1] - p->start[v];
      p->touched[i] = i;
      if (p->hit[i] != d0) uniform = false;
    }
    if (uniform) continue;
    sort_perm64_by_long_asc(s, p->hit, p->touched, tc);
    for (int64_t i = 0; i < s; ++i) p->snapshot[i] = p->lab[a + p->touched[i]];
    int32_t cur = r;
    for (int64_t i = 0; i < s; ++i) {
      const int64_t v = p->snapshot[i];
      p->lab[a + i] = v;
      p->inv[v] = a + i;
      const int64_t d = p->start[v + 1] - p->start[v];
      // A change of degree closes the current cell. With a = 4 and sorted degrees 1, 1, 2, 2, the
      // break at i = 2 gives the old record size 4 + 2 - 4 = 2 and starts a cell at 6.
      if (i > 0 && d != p->start[p->snapshot[i - 1] + 1] - p->start[p->snapshot[i - 1]]) {
        p->cells[cur].size = a + i - p->cells[cur].first;
        cur = cell_take(p);
        p->cells[cur].first = a + i;
        p->cells[cur].queued = 1;
        p->queue[p->cell_count++] = a + i;
      }
      p->cell[a + i] = cur;
    }
    p->cells[cur].size = a + s - p->cells[cur].first;
  }
  tick_add(tc, static_cast<uint64_t>(2 * n + 1));
  return symm_refine(p, 1, 0);
}

int symm_refine(SymmPartition *p, int queue_all_new, int compare) {
  TickCounter *tc = p->ticks;
  // The queue has one entry per cell, so cell_count is also its end: a split into three parts adds
  // two cells and two entries. The entry number k indexes the trace as well, which lets a later
  // path be compared step by step.
  while (p->head < p->cell_count && p->cell_count < p->first_leaf_cells) {
    const int64_t k = p->head++;
    const int64_t e = p->queue[k];
    if (e < 0) continue;
    const int32_t sr = p->cell[e];
    if (p->cells[sr].first != e) {
      if (compare) return 1;
      continue;
    }
    p->cells[sr].queued = 0;
    const int64_t s = p->cells[sr].size;
    ++p->splitters;
    p->splitter_size += static_cast<uint64_t>(s);
    // split_move reorders lab while the edges are walked, possibly inside the splitter itself, so
    // the splitter's vertices are copied out first.
    std::memcpy(p->snapshot, p->lab + e, static_cast<size_t>(s) * sizeof(int64_t));
    int64_t hits = 0, touched = 0, work = s;
    for (int64_t i = 0; i < s; ++i) {
      const int64_t v = p->snapshot[i];
      for (int64_t j = p->start[v]; j < p->start[v + 1]; ++j) {
        const int64_t u = p->adj[j];
        if (p->hit_count[u]++ == 0) p->hit[hits++] = u;
        split_move(p, u, &touched);
      }
      work += p->start[v + 1] - p->start[v];
    }
    // Finish the reached cells: free emptied parts, trail and number the
    // splits, queue all parts but one of the largest.
    const int64_t cells_before = p->cell_count;
    // Terms are added rather than chained because the order in which cells and vertices are
    // reached depends on the vertex numbering, and equivalent paths must still give equal digests.
    uint64_t digest = 0;
    for (int64_t t = 0; t < touched; ++t) {
      const int64_t first = p->touched[3 * t], total = p->touched[3 * t + 1];
      const int32_t was_queued = static_cast<int32_t>(p->touched[3 * t + 2]);
      // The parts lie at ascending positions, counts ascending; gather them
      // into the snapshot (no longer needed).
      int64_t *part_list = p->snapshot;
      int64_t parts = 0;
      for (int64_t pos = first; pos < first + total;) {
        const int32_t r = p->cell[pos];
        PartitionCell *c = &p->cells[r];
        digest += mix3(c->first - first, c->size, c->count);
        c->link = -1;
        c->back = -1;
        c->touched = 0;
        c->count = 0;
        c->queued = 0;
        part_list[parts++] = r;
        pos += c->size;
      }
      if (parts == 1) {
        p->cells[part_list[0]].queued = was_queued;
        continue;
      }
      if (p->level >= 0) trail_push(p, first, total);
      p->cells[part_list[0]].queued = was_queued;
      if (compare) {
        p->cell_count += parts - 1;
        continue;
      }
      // A cell still waiting in the queue keeps its entry for the first part
      // and every other part is queued; so does the initial refinement.
      // Otherwise all parts but the first of the largest are queued.
      int64_t skip = 0;
      if (!queue_all_new && !was_queued)
        for (int64_t i = 1; i < parts; ++i)
          if (p->cells[part_list[i]].size > p->cells[part_list[skip]].size) skip = i;
      for (int64_t i = 0; i < parts; ++i) {
        if (i == skip) continue;
        const int32_t r = static_cast<int32_t>(part_list[i]);
        p->cells[r].queued = 1;
        p->queue[p->cell_count++] = p->cells[r].first;
      }
    }
    // Covers singleton cells too, which split_move leaves alone, so a different edge count into
    // one still changes the digest. The counts must be zero again before the next splitter.
    for (int64_t i = 0; i < hits; ++i) {
      const int64_t u = p->hit[i];
      digest += mix3(p->cells[p->cell[p->inv[u]]].first, p->hit_count[u], -1);
      p->hit_count[u] = 0;
    }
    digest += mix3(p->cell_count - cells_before, s, -2);
    work += 2 * hits + touched;
    tick_add(tc, static_cast<uint64_t>(work));
    if (compare) {
      // The splits made up to a mismatch stay in place; during the search they are on the trail,
      // so symm_undo_to can take them back.
      if (p->trace_cells[k] != p->cell_count || p->trace_digest[k] != digest) return 1;
    } else {
      p->trace_cells[k] = p->cell_count;
      p->trace_digest[k] = digest;
      if (p->cell_count == cells_before) p->queue[k] = -1;
    }
  }
  return 0;
}

int symm_split_off(SymmPartition *p, int64_t v, int compare) {
  const int64_t pos = p->inv[v];
  const int32_t r = p->cell[pos];
  const int64_t first = p->cells[r].first, size = p->cells[r].size;
  if (size < 2) return 1;
  // With the cell at 3 .. 6 and v at 4, v swaps to 6 while the rest keeps its record and first
  // position 3, so a queue entry naming 3 stays valid.
  if (p->level >= 0) trail_push(p, first, size);
  const int64_t last = first + size - 1;
  symm_swap_positions(p, pos, last);
  const int32_t q = cell_take(p);
  p->cells[q].first = last;
  p->cells[q].size = 1;
  p->cell[last] = q;
  p->cells[r].size = size - 1;
  // The new singleton sits at the target cell's last position on every path;
  // comparison mode replays the first path's entry (which may have become -1).
  if (!compare) {
    p->queue[p->cell_count] = last;
    p->cells[q].queued = 1;
  }
  ++p->cell_count;
  tick_add(p->ticks, 1);
  return 0;
}

void symm_undo_to(SymmPartition *p, int64_t trail_top, int64_t cell_count) {
  int64_t work = 1;
  // Newest pairs go first, so the range looks as it did right after the split being undone.
  // Undoing (3, 4) when the cell at 3 has size 3 releases the record at 6 and restores size 4.
  // Boundaries return, but the order of vertices inside the cell does not.
  while (p->trail_top > trail_top) {
    --p->trail_top;
    const int64_t first = p->trail[2 * p->trail_top], old_size = p->trail[2 * p->trail_top + 1];
    const int32_t r = p->cell[first];
    for (int64_t pos = first + p->cells[r].size; pos < first + old_size; ++pos) {
      const int32_t q = p->cell[pos];
      if (q != r && p->cells[q].first == pos) cell_give(p, q);
      p->cell[pos] = r;
    }
    work += old_size - p->cells[r].size;
    p->cells[r].size = old_size;
    p->cells[r].queued = 0;
  }
  // The next symm_split_off writes its entry at index cell_count, exactly where the head now
  // waits.
  p->head = cell_count;
  p->cell_count = cell_count;
  tick_add(p->ticks, static_cast<uint64_t>(work));
}

int64_t symm_first_target_cell(SymmPartition *p, const char *types) {
  // Deeper levels only split cells, so vertices already passed stay unsuitable and the scan can
  // resume. symm_undo_to does not move the cursor back.
  int64_t v = p->cursor;
  for (; v < p->target_limit; ++v) {
    const int64_t pos = p->inv[v];
    const int32_t r = p->cell[pos];
    if (p->cells[r].size < 2) continue;
    if (types && (types[v] == 'C' || types[v] == 'S')) continue;
    tick_add(p->ticks, static_cast<uint64_t>(v - p->cursor + 1));
    // Puts the chosen vertex at the returned position, where the caller can read it from lab.
    symm_swap_positions(p, pos, p->cells[r].first);
    p->cursor = v;
    return p->cells[r].first;
  }
  tick_add(p->ticks, static_cast<uint64_t>(v - p->cursor + 1));
  p->cursor = v;
  return p->n;
}
