#include "trace/traceGraphChain.h"

#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/vec.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/tracePredicates.h"

namespace {

const char kSrc[] = "src/tracegraph";

// Turn angles this close count as equal; folded to 0 or 180 this close.
constexpr double kAngleTie = 1e-14;
// Continuations whose turn angles (degrees) differ by no more than this
// leave in one direction as far as their computed tangents tell (an arc's
// tangent carries the rounding of its centre): which runs further to the
// side is read from where they go.
constexpr double kTangentTie = 1e-9;
// Probe points nearer than this to the other trace do not tell the sides.
constexpr double kRunTogether = 1e-6;
// A trace with a vertex carrying this bit is kept out of flag chains' starts.
constexpr int32_t kFlagNoStart = 0x02;

// Where the search for a chain's first entry stands: a node that failed a
// pass fails it for the rest of the walk (entries only become visited), so
// each search goes on from where the last one stopped. Entries handed back
// can only revive the nodes they leave from: those are kept aside and tried
// at the passes already behind the cursor, so the search finds what a
// search from the first node would without walking every node again (a
// graph of many small loops hands entries back once per loop).
struct StartCursor {
  int pass = 0;
  TraceGraphNode_t* node = nullptr;
  std::unordered_set<TraceGraphNode_t*> revived;
  std::unordered_map<const TraceGraphNode_t*, size_t> place;  // filled at the first hand-back
};

using StartFn = bool (*)(TraceGraphNode_t* graph, StartCursor* cursor, TraceGraphEdge_t** entry);
// The way on from e; entries whose visited mark is `alsoFree` (when not 0)
// count as unvisited.
using NextFn = TraceGraphEdge_t* (*)(TraceGraphEdge_t* e, int32_t mode, int16_t alsoFree);

// The mark of the entries of the chain being walked: taken, yet free to the
// question where the chain closes.
constexpr int16_t kInChain = 2;

bool Free(const TraceGraphEdge_t* e, int16_t alsoFree) {
  return e->visited == 0 || (alsoFree != 0 && e->visited == alsoFree);
}

bool Startable(const TraceGraphEdge_t* e, bool flags) {
  return e->visited == 0 && (!flags || !TraceAnyVertexFlag(e->trace, kFlagNoStart));
}

// 1 when the entry list holds exactly one entry.
bool OnlyOne(const TraceGraphEdge_t* list) { return list != nullptr && list->next == list; }

// The three passes over the nodes: open starts, then nodes on a single path,
// then any unvisited outgoing entry. The first entry node n offers in the
// pass, or null.
TraceGraphEdge_t* StartAt(TraceGraphNode_t* n, int pass, bool flags) {
  if (pass < 2) {
    if (OnlyOne(n->outgoing) && (pass == 0 ? n->incoming == nullptr : OnlyOne(n->incoming)) &&
        Startable(n->outgoing, flags))
      return n->outgoing;
    return nullptr;
  }
  if (n->outgoing == nullptr) return nullptr;
  TraceGraphEdge_t* e = n->outgoing;
  do {
    if (Startable(e, flags)) return e;
    e = TraceGraphEdgeNext(e);
  } while (e != n->outgoing);
  return nullptr;
}

// The earliest (pass, place) behind the cursor at which a revived node
// offers an entry; nodes offering none there are dropped, as the cursor's
// own search tries every place from it on.
bool StartRevived(StartCursor* cursor, bool flags, TraceGraphEdge_t** entry) {
  const size_t here = cursor->node != nullptr ? cursor->place.at(cursor->node) : 0;
  int bestPass = 3;
  size_t bestPlace = 0;
  for (auto it = cursor->revived.begin(); it != cursor->revived.end();) {
    TraceGraphNode_t* n = *it;
    const size_t place = cursor->place.at(n);
    TraceGraphEdge_t* found = nullptr;
    int pass = 0;
    for (; pass < 3 && pass <= cursor->pass && !found; ++pass) {
      if (pass == cursor->pass && place >= here) break;
      found = StartAt(n, pass, flags);
    }
    if (found == nullptr) {
      it = cursor->revived.erase(it);
      continue;
    }
    --pass;
    if (pass < bestPass || (pass == bestPass && place < bestPlace)) {
      bestPass = pass;
      bestPlace = place;
      *entry = found;
    }
    ++it;
  }
  return bestPass < 3;
}

bool StartIn(TraceGraphNode_t* graph, bool flags, StartCursor* cursor, TraceGraphEdge_t** entry) {
  if (graph == nullptr) return false;
  if (!cursor->revived.empty() && StartRevived(cursor, flags, entry)) return true;
  for (; cursor->pass < 3; ++cursor->pass, cursor->node = nullptr) {
    const int pass = cursor->pass;
    TraceGraphNode_t* n = cursor->node != nullptr ? cursor->node : graph;
    do {
      cursor->node = n;
      *entry = StartAt(n, pass, flags);
      if (*entry != nullptr) return true;
      n = TraceGraphNodeNext(n);
    } while (n != graph);
  }
  return false;
}

// Entries handed back revive the nodes they and their twins leave from.
void Revive(TraceGraphNode_t* graph, const TraceGraphEdge_t* e, StartCursor* cursor) {
  if (cursor->place.empty()) {
    size_t k = 0;
    TraceGraphNode_t* n = graph;
    do {
      cursor->place.emplace(n, k++);
      n = TraceGraphNodeNext(n);
    } while (n != graph);
  }
  cursor->revived.insert(e->start);
  cursor->revived.insert(e->twin->start);
}

bool StartTurn(TraceGraphNode_t* graph, StartCursor* cursor, TraceGraphEdge_t** entry) {
  return StartIn(graph, false, cursor, entry);
}
bool StartByFlags(TraceGraphNode_t* graph, StartCursor* cursor, TraceGraphEdge_t** entry) {
  return StartIn(graph, true, cursor, entry);
}

// Which of two traces leaving one point in the same direction runs further
// to the left (mode non-zero) or right (mode 0): decided at the first probe
// point of the shorter trace that lies clear of the other.
TraceGraphEdge_t* TieBreak(int32_t mode, TraceGraphEdge_t* candidate, TraceGraphEdge_t* best) {
  double lc = 0.0, lb = 0.0;
  TraceLength(candidate->trace, &lc);
  TraceLength(best->trace, &lb);
  const Trace_t* probe = lc < lb ? candidate->trace : best->trace;
  const Trace_t* reference = probe == candidate->trace ? best->trace : candidate->trace;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(probe, &cursor, &s)) {
    if (s.kind == TRACE_SEG_POINT) continue;
    const Vec3_t start = TraceVertexPos(s.vertex[0]);
    Vec3_t p;
    if (s.kind == TRACE_SEG_LINE) {
      const Vec3_t b = TraceVertexPos(s.vertex[1]);
      p = Vec3_t{0.5 * (start.x + b.x), 0.5 * (start.y + b.y), 0.5 * (start.z + b.z)};
    } else {
      p = TraceVertexPos(s.vertex[1]);
    }
    const double dx = p.x - start.x, dy = p.y - start.y, dz = p.z - start.z;
    const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (len <= kAngleTie) continue;
    Vec3_t nearest{};
    double h = 0.0;
    TraceNearestPointXY(&p, reference, &nearest, &h, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (h <= kRunTogether) continue;
    const double side = ((nearest.y - p.y) / h) * (dx / len) - ((nearest.x - p.x) / h) * (dy / len);
    const bool referenceLeft = side > 0.0;
    const bool referenceWins = mode != 0 ? referenceLeft : !referenceLeft;
    const Trace_t* winner = referenceWins ? reference : probe;
    return winner == candidate->trace ? candidate : best;
  }
  return best;
}

// The turn from a way leaving along `out` into edge c, as TraceGraphTurnAngle
// gives it for the edge whose end tangent `out` is.
double TurnAngleAfterTangent(const Vec3_t& out, const TraceGraphEdge_t* c) {
  Vec3_t p, in{};
  TraceEndTangent(0, c->trace, &p, &in);
  double sine = 0.0, cosine = 0.0, degrees = 0.0;
  VecAngleXYDeg(&out, &in, &sine, &cosine, &degrees);
  if (std::fabs(degrees - 360.0) <= kAngleTie || std::fabs(degrees) <= kAngleTie) return 0.0;
  if (std::fabs(degrees - 180.0) <= kAngleTie) return 180.0;
  return degrees > 180.0 ? degrees - 360.0 : degrees;
}

TraceGraphEdge_t* NextTurn(TraceGraphEdge_t* e, int32_t mode, int16_t alsoFree) {
  TraceGraphNode_t* n = e->end;
  if (n->outgoing == nullptr || n->outgoing == e) return nullptr;
  if (OnlyOne(n->outgoing)) return Free(n->outgoing, alsoFree) ? n->outgoing : nullptr;
  struct Candidate {
    TraceGraphEdge_t* entry;
    double angle;
  };
  std::vector<Candidate> candidates;
  TraceGraphEdge_t* best = nullptr;
  double bestAngle = 0.0, tieAngle = 0.0;
  bool tie = false;
  // The way in is measured once for all the candidates.
  bool measured = false;
  Vec3_t out{};
  TraceGraphEdge_t* c = n->outgoing;
  do {
    if (Free(c, alsoFree) && c->trace != nullptr) {
      if (!measured) {
        Vec3_t p;
        TraceEndTangent(1, e->trace, &p, &out);
        measured = true;
      }
      const double a = TurnAngleAfterTangent(out, c);
      candidates.push_back({c, a});
      if (best == nullptr) {
        best = c;
        bestAngle = a;
      } else if (std::fabs(a - bestAngle) <= kTangentTie) {
        tie = true;
        tieAngle = a;
      } else if (mode != 0 ? a > bestAngle : a < bestAngle) {
        best = c;
        bestAngle = a;
      }
    }
    c = TraceGraphEdgeNext(c);
  } while (c != n->outgoing);
  if (tie && std::fabs(bestAngle - tieAngle) <= kTangentTie) {
    for (const Candidate& k : candidates) {
      if (k.entry != best && std::fabs(k.angle - bestAngle) <= kTangentTie) best = TieBreak(mode, k.entry, best);
    }
  }
  return best;
}

TraceGraphEdge_t* NextByFlags(TraceGraphEdge_t* e, int32_t /*mode*/, int16_t alsoFree) {
  TraceGraphNode_t* n = e->end;
  if (n->outgoing == nullptr || n->outgoing == e || e->trace == nullptr || e->trace->nodes == nullptr) return nullptr;
  const int32_t mask = TraceFirstVertex(e->trace)->flags;
  TraceGraphEdge_t* c = n->outgoing;
  do {
    if (Free(c, alsoFree) && c->trace != nullptr && !TraceAnyVertexFlag(c->trace, mask)) return c;
    c = TraceGraphEdgeNext(c);
  } while (c != n->outgoing);
  return nullptr;
}

// The chain being walked, with where each entry stands in it, and the first
// entry leaving and the first entry reaching each node, so that arriving at
// a node costs no walk along the chain.
struct WalkChain {
  std::vector<TraceGraphEdge_t*> edges;
  std::unordered_map<const TraceGraphEdge_t*, size_t> at;
  std::unordered_map<const TraceGraphNode_t*, size_t> firstFrom;
  std::unordered_map<const TraceGraphNode_t*, size_t> firstTo;

  void Push(TraceGraphEdge_t* e) {
    TraceGraphEdgeSetVisited(e, kInChain);
    at.emplace(e, edges.size());
    firstFrom.emplace(e->start, edges.size());
    firstTo.emplace(e->end, edges.size());
    edges.push_back(e);
  }
  // Keeps the first `keep` entries; the rest leave the indexes (their marks
  // are the caller's).
  void Cut(size_t keep) {
    for (size_t j = keep; j < edges.size(); ++j) {
      const TraceGraphEdge_t* e = edges[j];
      at.erase(e);
      const auto from = firstFrom.find(e->start);
      if (from != firstFrom.end() && from->second == j) firstFrom.erase(from);
      const auto to = firstTo.find(e->end);
      if (to != firstTo.end() && to->second == j) firstTo.erase(to);
    }
    edges.resize(keep);
  }
  // The entries from `first` on as a finished chain.
  void Finish(size_t first, TraceGraphChains* chains) {
    std::vector<TraceGraphEdge_t*> done(edges.begin() + static_cast<std::ptrdiff_t>(first), edges.end());
    for (TraceGraphEdge_t* k : done) TraceGraphEdgeSetVisited(k, 1);
    chains->push_back(std::move(done));
  }
  void Clear() {
    edges.clear();
    at.clear();
    firstFrom.clear();
    firstTo.clear();
  }
};

// Walks chain after chain until the start callback finds no entry. Where a
// chain closes on an entry after its first, the entries before it are handed
// back for later chains (the flag walk hands back only those without the
// no-start bit; the rest end up in no chain).
//
// Entries handed back by the turn walk are all free again, so the next
// chain starts at the same entry and takes the same way until it reaches a
// node that the closed loop leaves from: only there did anything change
// (the loop's entries are taken now). The handed-back entries before that
// node are kept as the new chain instead of being walked again, so a long
// way in front of many small loops is walked once, not once per loop.
void Walk(TraceGraphNode_t* graph, StartFn start, NextFn next, int32_t mode, bool flags, TraceGraphChains* chains) {
  TraceGraphEdge_t* entry = nullptr;
  StartCursor cursor;
  WalkChain chain;
  for (;;) {
    if (chain.edges.empty()) {
      if (!start(graph, &cursor, &entry)) break;
      chain.Push(entry);
    }
    for (;;) {
      TraceGraphEdge_t* e = chain.edges.back();
      TraceGraphNode_t* n = e->end;
      // The chain closes at its entry leaving the node that the way on
      // (with the chain's entries free again) takes, or at its first entry
      // leaving the node when there is no way on.
      const auto from = chain.firstFrom.find(n);
      if (from != chain.firstFrom.end()) {
        TraceGraphEdge_t* answer = next(e, mode, kInChain);
        size_t i = from->second;
        bool closed = answer == nullptr;
        if (!closed) {
          const auto taken = chain.at.find(answer);
          closed = taken != chain.at.end() && answer->start == n;
          if (closed) i = taken->second;
        }
        if (closed) {
          if (i == 0 || flags) {
            for (size_t j = 0; j < i; ++j) {
              if (!flags || !TraceAnyVertexFlag(chain.edges[j]->trace, kFlagNoStart)) {
                TraceGraphEdgeSetVisited(chain.edges[j], 0);
                Revive(graph, chain.edges[j], &cursor);
              } else {
                TraceGraphEdgeSetVisited(chain.edges[j], 1);
              }
            }
            chain.Finish(i, chains);
            chain.Clear();
            break;
          }
          // The first entry before the loop whose end the loop leaves from.
          size_t keep = i;
          for (size_t j = i; j < chain.edges.size(); ++j) {
            for (const TraceGraphNode_t* touched : {chain.edges[j]->start, chain.edges[j]->twin->start}) {
              const auto to = chain.firstTo.find(touched);
              if (to != chain.firstTo.end() && to->second < keep) keep = to->second;
            }
          }
          chain.Finish(i, chains);
          for (size_t j = keep + 1; j < i; ++j) {
            TraceGraphEdgeSetVisited(chain.edges[j], 0);
            Revive(graph, chain.edges[j], &cursor);
          }
          chain.Cut(keep + 1);
          break;
        }
      }
      TraceGraphEdge_t* answer = next(e, mode, 0);
      if (answer == nullptr) {
        chain.Finish(0, chains);
        chain.Clear();
        break;
      }
      chain.Push(answer);
    }
  }
}

ErrorKind ChainWith(double tolerance, StartFn start, NextFn next, int32_t mode, bool flags, TraceListNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*list == nullptr) return ERR_OK;
  TraceGraphNode_t* graph = nullptr;
  ErrorKind rc = TraceGraphBuild(*list, &graph);
  if (rc == ERR_OK) rc = TraceGraphMergeNodes(tolerance, &graph);
  if (rc != ERR_OK) {
    TraceGraphFree(&graph);
    return ErrorFail(rc, kSrc);
  }
  TraceGraphChains chains;
  Walk(graph, start, next, mode, flags, &chains);
  rc = TraceGraphChainsToList(chains, list);
  TraceGraphFree(&graph);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

double TraceGraphTurnAngle(const TraceGraphEdge_t* e, const TraceGraphEdge_t* c) {
  Vec3_t p, out{};
  TraceEndTangent(1, e->trace, &p, &out);
  return TurnAngleAfterTangent(out, c);
}

ErrorKind TraceGraphChainsToList(const TraceGraphChains& chains, TraceListNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  std::unordered_set<const Trace_t*> chained;
  for (const auto& chain : chains) {
    for (const TraceGraphEdge_t* e : chain) chained.insert(e->trace);
  }
  // Traces in no chain would be lost with the old nodes.
  TraceListNode_t* old = *list;
  *list = nullptr;
  if (old != nullptr) {
    TraceListNode_t* n = old;
    do {
      if (n->trace != nullptr && chained.count(n->trace) == 0) RingDestroy(&n->trace);
      n->trace = nullptr;
      n = TraceListNext(n);
    } while (n != old);
    TraceFreeList(&old);
  }
  ErrorKind failure = ERR_OK;
  for (const auto& chain : chains) {
    if (chain.empty()) continue;
    TraceGraphEdge_t* first = chain.front();
    for (size_t k = 1; k < chain.size(); ++k) {
      const ErrorKind rc = TraceGraphEdgeJoin(first, chain[k]);
      if (rc == ERR_OK) continue;
      if (failure == ERR_OK) failure = rc;
      // A refused join leaves the trace with its entry, which the graph only
      // borrows, and the list's node that held it is gone: it is freed here.
      if (chain[k]->trace != first->trace) {
        chain[k]->twin->trace = nullptr;
        RingDestroy(&chain[k]->trace);
      }
    }
    if (failure == ERR_OK) {
      failure = TraceListAppend(first->trace, list);
      if (failure == ERR_OK) continue;
    }
    RingDestroy(&first->trace);
  }
  if (failure != ERR_OK) return ErrorFail(failure, kSrc);
  return ERR_OK;
}

ErrorKind TraceGraphChain(double tolerance, int32_t mode, TraceListNode_t** list) {
  const ErrorKind rc = ChainWith(tolerance, StartTurn, NextTurn, mode, false, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceGraphChainByFlags(double tolerance, TraceListNode_t** list) {
  const ErrorKind rc = ChainWith(tolerance, StartByFlags, NextByFlags, 0, true, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
