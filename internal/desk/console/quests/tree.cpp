#include "internal/desk/console/quests/tree.h"

#include <algorithm>
#include <unordered_set>

#include "internal/desk/kit/jsonx.h"

namespace qm::desk {

namespace {

// The graph by position in order: the layout runs every frame, so its walks
// go through indices rather than maps of texts.
struct lineGraph {
  std::vector<std::string> ids;
  std::vector<std::string> titles;
  std::vector<std::vector<int>> par, chi;
};

lineGraph buildGraph(const std::vector<const json*>& quests) {
  lineGraph g;
  std::unordered_map<std::string, int> at;
  at.reserve(quests.size());
  std::vector<std::string> idOf(quests.size());
  for (size_t i = 0; i < quests.size(); ++i) {
    if (!quests[i] || !quests[i]->is_object()) continue;
    const json& q = *quests[i];
    std::string id = loose::text(q, "id");
    idOf[i] = id;
    if (id.empty() || at.contains(id)) continue;
    at.emplace(id, static_cast<int>(g.ids.size()));
    g.ids.push_back(std::move(id));
    g.titles.push_back(loose::text(q, "name"));
  }
  g.par.resize(g.ids.size());
  g.chi.resize(g.ids.size());
  std::vector<int> taken;
  for (size_t i = 0; i < quests.size(); ++i) {
    if (idOf[i].empty()) continue;
    const json& q = *quests[i];
    auto pre = q.find("prereqs");
    if (pre == q.end() || !pre->is_array()) continue;
    int self = at.at(idOf[i]);
    taken.clear();
    for (const json& e : *pre) {
      auto it = at.find(js(e));
      if (it == at.end() || it->second == self) continue;
      if (std::find(taken.begin(), taken.end(), it->second) != taken.end()) continue;
      taken.push_back(it->second);
      g.par[self].push_back(it->second);
      g.chi[it->second].push_back(self);
    }
  }
  return g;
}

std::vector<const json*> pointers(const std::vector<json>& quests) {
  std::vector<const json*> ps;
  ps.reserve(quests.size());
  for (const json& q : quests) ps.push_back(&q);
  return ps;
}

// The foldable chain below quest i: the run of quests straight below it that
// each have one parent and one child, and the first quest after that run
// (its end, never hidden). Empty when there is no such run, or when the walk
// comes back to a quest it passed (a ring of prerequisites).
struct chainOf {
  std::vector<int> run;
  int end = -1;
};

chainOf walkChain(const lineGraph& g, int i, std::vector<int>& seenAt, int stamp) {
  chainOf c;
  seenAt[i] = stamp;
  int cur = i;
  while (g.chi[cur].size() == 1) {
    int next = g.chi[cur][0];
    if (seenAt[next] == stamp) return {};
    seenAt[next] = stamp;
    if (g.par[next].size() == 1 && g.chi[next].size() == 1) {
      c.run.push_back(next);
      cur = next;
      continue;
    }
    c.end = next;
    break;
  }
  if (c.run.empty()) return {};
  return c;
}

}  // namespace

double treeWidth(const qTree& t) { return t.Cols * qTreeStepX - (qTreeStepX - qTreeBoxW) + 2 * qTreeMargin; }
double treeHeight(const qTree& t) {
  return t.Layers * qTreeStepY - (qTreeStepY - qTreeBoxH) + 3 * qTreeMargin;
}

questGraph newQuestGraph(const std::vector<const json*>& quests) {
  lineGraph g = buildGraph(quests);
  questGraph out;
  out.order = g.ids;
  for (size_t i = 0; i < g.ids.size(); ++i) {
    out.title[g.ids[i]] = g.titles[i];
    auto& ps = out.parents[g.ids[i]];
    for (int p : g.par[i]) ps.push_back(g.ids[p]);
    auto& cs = out.children[g.ids[i]];
    for (int c : g.chi[i]) cs.push_back(g.ids[c]);
  }
  return out;
}

questGraph newQuestGraph(const std::vector<json>& quests) { return newQuestGraph(pointers(quests)); }

qTree layoutQuestTree(const std::vector<json>& quests, const questFolds& folds) {
  return layoutQuestTree(pointers(quests), folds);
}

qTree layoutQuestTree(const std::vector<const json*>& quests, const questFolds& folds) {
  lineGraph g = buildGraph(quests);
  const int n = static_cast<int>(g.ids.size());
  qTree t;

  // Chains, and what the folds hide.
  std::vector<chainOf> chains(n);
  std::vector<char> folded(n, 0), hidden(n, 0);
  std::vector<int> seenAt(n, -1);
  for (int i = 0; i < n; ++i) {
    chains[i] = walkChain(g, i, seenAt, i);
    auto f = folds.find(g.ids[i]);
    folded[i] = f != folds.end() && f->second;
  }
  for (int i = 0; i < n; ++i)
    if (folded[i])
      for (int h : chains[i].run) hidden[h] = 1;

  // Boxes: the visible quests, then a marker for each folded chain shown.
  std::vector<int> nodeOf(n, -1);
  t.Nodes.reserve(n + std::count(folded.begin(), folded.end(), 1));
  for (int i = 0; i < n; ++i) {
    if (hidden[i]) continue;
    qNode q;
    q.ID = g.ids[i];
    q.Title = g.titles[i];
    q.Chain = static_cast<int>(chains[i].run.size());
    if (q.Chain > 0) q.Toggle = folded[i] ? "show" : "hide";
    nodeOf[i] = static_cast<int>(t.Nodes.size());
    t.Nodes.push_back(std::move(q));
  }
  std::vector<std::pair<int, int>> links;  // connectors by node index
  links.reserve(n * 2);
  for (int i = 0; i < n; ++i) {
    if (hidden[i]) continue;
    if (folded[i] && !chains[i].run.empty()) {
      qNode m;
      m.ID = "\xE2\x80\xA6" + g.ids[i];
      m.Marker = true;
      m.Hidden = static_cast<int>(chains[i].run.size());
      m.Of = g.ids[i];
      int mi = static_cast<int>(t.Nodes.size());
      t.Nodes.push_back(std::move(m));
      links.emplace_back(nodeOf[i], mi);
      links.emplace_back(mi, nodeOf[chains[i].end]);
      continue;
    }
    for (int c : g.chi[i])
      if (!hidden[c]) links.emplace_back(nodeOf[i], nodeOf[c]);
  }
  t.Edges.reserve(links.size());
  for (auto [a, b] : links) t.Edges.push_back({t.Nodes[a].ID, t.Nodes[b].ID});

  const int nn = static_cast<int>(t.Nodes.size());
  if (nn == 0) return t;
  std::vector<std::vector<int>> up(nn), down(nn);
  for (auto [a, b] : links) {
    up[b].push_back(a);
    down[a].push_back(b);
  }

  // Rows: the longest way down to each box, the recursion cut once it is
  // deeper than the number of boxes plus one, so a ring still ends.
  std::vector<int> row(nn, 0);
  std::vector<char> known(nn, 0);
  auto depth = [&](auto& self, int x, int d) -> int {
    if (known[x]) return row[x];
    if (d > nn + 1) return 0;
    int r = 0;
    if (!up[x].empty()) {
      int best = 0;
      for (int u : up[x]) best = std::max(best, self(self, u, d + 1));
      r = best + 1;
    }
    row[x] = r;
    known[x] = 1;
    return r;
  };
  int deepest = 0;
  for (int i = 0; i < nn; ++i) {
    t.Nodes[i].Layer = depth(depth, i, 0);
    deepest = std::max(deepest, t.Nodes[i].Layer);
  }
  t.Layers = deepest + 1;
  std::vector<std::vector<int>> rows(t.Layers);
  for (int i = 0; i < nn; ++i) rows[t.Nodes[i].Layer].push_back(i);

  // Columns from the top: under the mean of the upper neighbours.
  std::vector<double> col(nn, 0), want(nn, 0);
  std::vector<char> placed(nn, 0);
  double widest = 0;
  for (auto& r : rows) {
    for (int x : r) {
      if (up[x].empty()) {
        want[x] = -1;
        continue;
      }
      double sum = 0;
      for (int u : up[x]) sum += placed[u] ? col[u] : 0;
      want[x] = sum / static_cast<double>(up[x].size());
    }
    std::stable_sort(r.begin(), r.end(), [&](int a, int b) { return want[a] < want[b]; });
    double w = -1;
    for (int x : r) {
      w = std::max(w + 1, want[x]);
      col[x] = w;
      placed[x] = 1;
      widest = std::max(widest, w);
    }
  }

  // Columns from the bottom: a parent over its followers' middle, a quest
  // over its only follower when that follower needs nothing else.
  for (int ri = t.Layers - 2; ri >= 0; --ri) {
    auto& r = rows[ri];
    std::stable_sort(r.begin(), r.end(), [&](int a, int b) { return col[a] < col[b]; });
    double w = -1;
    for (int x : r) {
      double wx = col[x];
      if (down[x].size() >= 2) {
        double sum = 0;
        for (int c : down[x]) sum += col[c];
        wx = sum / static_cast<double>(down[x].size());
      } else if (down[x].size() == 1 && up[down[x][0]].size() == 1) {
        wx = col[down[x][0]];
      }
      w = std::max(w + 1, wx);
      col[x] = w;
      widest = std::max(widest, w);
    }
  }

  for (int i = 0; i < nn; ++i) t.Nodes[i].Col = col[i];
  t.Cols = widest + 1;
  return t;
}

}  // namespace qm::desk
