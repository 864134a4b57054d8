// The quest line form: a line's name and text, how it starts, its event,
// its on switch and its Getting Started mark; it sends "save_line".
#include <string>

#include "internal/desk/console/events/select.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/quests/editor.h"
#include "internal/desk/console/quests/read.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;

namespace {

constexpr int kLineNameMax = 60, kLineTextMax = 1000;




std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

}  // namespace

std::string lineTextToBox(std::string_view text) {
  return replaceAll(replaceAll(std::string(text), "\r\n", "\n"), "\n", " || ");
}

std::string lineTextFromBox(std::string_view box) {
  // Each "||" becomes a break and the blanks typed around it stay, except
  // the one blank on either side that the box itself writes round the bars:
  // opening and saving a text unchanged gives it back as it was, instead of
  // growing blanks at every save.
  std::string s(trimSpace(box));
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s.compare(i, 2, "||") == 0) {
      if (!out.empty() && out.back() == ' ') out.pop_back();
      out += '\n';
      i += 2;
      if (i < s.size() && s[i] == ' ') ++i;
      continue;
    }
    out += s[i++];
  }
  return std::string(trimSpace(out));
}

void questEditor::startLineForm(const json* line) {
  qa.form = "line";
  qa.editL.clear();
  qa.msg.clear();
  qFill(qid({"l", "name"}), "", kLineNameMax);
  qFill(qid({"l", "text"}), "", kLineTextMax);
  kit.setChoice(qid({"l", "mode"}), "join");
  kit.setChoice(qid({"l", "stage"}), "");
  kit.setCheck(qid({"l", "end"}), true);
  kit.setCheck(qid({"l", "on"}), true);
  kit.setCheck(qid({"l", "tut"}), false);
  if (line) {
    qa.editL = loose::text(*line, "id");
    qFill(qid({"l", "name"}), loose::text(*line, "name"), kLineNameMax);
    qFill(qid({"l", "text"}), lineTextToBox(loose::text(*line, "text")), kLineTextMax);
    kit.setChoice(qid({"l", "mode"}), loose::text(*line, "mode"));
    kit.setChoice(qid({"l", "stage"}), loose::text(*line, "stage"));
    kit.setCheck(qid({"l", "end"}), loose::flag(*line, "end_with_event"));
    kit.setCheck(qid({"l", "on"}), loose::flag(*line, "enabled"));
    kit.setCheck(qid({"l", "tut"}), loose::flag(*line, "tutorial"));
  }
  if (questParts.loadLineStart) questParts.loadLineStart(*this, line);
}

std::string questEditor::lineBuilt(json& line, const json& start, const std::string& why) const {
  const std::string mode = kit.choice(qid({"l", "mode"}));
  line = json::object();
  line["name"] = std::string(trimSpace(kit.value(qid({"l", "name"}))));
  line["text"] = lineTextFromBox(kit.value(qid({"l", "text"})));
  line["mode"] = mode;
  line["enabled"] = qTicked(qid({"l", "on"}));
  if (start.is_object())
    for (auto& [k, v] : start.items()) line[k] = v;
  if (mode == "event") {
    line["stage"] = kit.choice(qid({"l", "stage"}));
    line["end_with_event"] = qTicked(qid({"l", "end"}));
  }
  if (qa.global && mode == "new_player" && qTicked(qid({"l", "tut"}))) line["tutorial"] = true;
  if (!qa.editL.empty()) line["id"] = qa.editL;
  if (line["name"].get_ref<const std::string&>().empty()) return "Give the line a name.";
  if (mode == "event" && line["stage"].get_ref<const std::string&>().empty()) return "Choose the event.";
  return why;
}

void questEditor::drawLineForm(adminScene& s, pane& p, const std::string& set) {
  const json& d = doc();
  p.h2(qa.editL.empty() ? "New quest line" : "Change the quest line");
  p.input(qid({"l", "name"}), "Name of the line", 420, kLineNameMax);
  p.nl();
  // A line break is typed as "||" in this one-line box.
  p.input(qid({"l", "text"}), "What it is about (optional)", 560, kLineTextMax);
  p.nl();
  std::vector<opt> modes;
  for (const opt& m : qModes)
    if (!(qa.global && m.v == "event")) modes.push_back(m);
  const std::string mode = drawSelect(p, qid({"l", "mode"}), "It starts", modes, "join");
  p.nl();
  if (mode == "event") {
    const auto stages = qChoices(d, "stages", "(choose a zone stage)");
    drawSelect(p, qid({"l", "stage"}), "The event", stages, "");
    p.nl();
    p.checkbox(qid({"l", "end"}), "Its unfinished quests are withdrawn when the event ends", true);
    p.nl();
    if (stages.size() <= 1) p.dim("This world has no zone stage yet: make one under Zone stages first.");
  }
  json start = json::object();
  const std::string why = questParts.drawLineStart ? questParts.drawLineStart(*this, p, mode, start) : std::string();
  p.checkbox(qid({"l", "on"}), "The line is on", true);
  p.nl();
  if (qa.global && mode == "new_player") {
    p.checkbox(qid({"l", "tut"}),
               "This is Getting Started: its players are offered the guided tutorial (the game client shows it; its "
               "quests should build a sawmill, a windmill, a gold mine and an iron mine, in that order)",
               false);
    p.nl();
  }
  json line;
  const std::string msg = lineBuilt(line, start, why);
  if (notedButton(p, "Save the line", "qst.l.save", !qa.busy && changes(s) && msg.empty(), "good"))
    questPost(s, set, {{"action", "save_line"}, {"line", std::move(line)}}, "The line was saved.",
              [this] { qa.form.clear(); });
  if (notedButton(p, "Cancel", "qst.l.cancel")) qa.form.clear();
  p.nl();
  if (!msg.empty()) p.dim(msg);
  if (!qa.msg.empty()) p.status(qa.msg, qa.bad);
}

}  // namespace qm::desk
