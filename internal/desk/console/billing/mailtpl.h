// The Email templates tab: the look of the frame every e-mail is sent in and
// the wording around the server's sentences, as three tables of boxes; the
// whole set saved at once, a kind previewed (as text here, and as HTML in the
// browser from a private file) or sent as a test. One mailTplTab per console
// scene (adminScene::mailTpl).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/billing/pageread.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct adminScene;

// One setting's box: its key, label, width and most characters.
struct mtField {
  const char* key;
  const char* label;
  double w;
  int max;
};
extern const std::vector<mtField> mtFrameFields, mtPieceFields, mtKindFields;

struct mailTplTab {
  pageRead page{.path = "/api/admin/email-templates"};
  nlohmann::json data = nlohmann::json::object();
  nlohmann::json defaults = nlohmann::json::object();
  std::vector<nlohmann::json> kinds;
  bool filled = false;
  std::string kind;
  std::string msg;
  bool msgBad = false;
  std::string prevSub, prevText, prevHTML;
  // The browser preview's private folder (made on first use) and its file
  // in it, "quellmarch-mail-preview.html", replaced by every preview.
  std::string previewDir, previewFile;

  // Reads the templates (45 s); a good answer refills the boxes.
  void load(adminScene& s);
  // Takes a read's reply.
  void take(const nlohmann::json& reply);
  // Puts settings into the boxes (line breaks as backslash-n).
  void fill(const nlohmann::json& settings);
  struct collected {
    std::optional<nlohmann::json> settings;
    std::string problem;
  };
  collected collect() const;
  void askSave(adminScene& s);
  void preview(adminScene& s, bool inBrowser);
  void sendTest(adminScene& s);
  void draw(adminScene& s, Image& dst, rect area);
  // Writes html's preview page (mailPreviewPage) to the preview file
  // (mode 0600) and opens it; false when it could not.
  bool showInBrowser(const std::string& html);
};

// The page the browser preview opens: html with a content policy put before
// anything of it (only a leading doctype stays in front, so the page keeps its
// rendering mode), under which none of its scripts run and nothing but
// pictures is fetched; its styles still apply.
std::string mailPreviewPage(std::string_view html);
// A value as box text: a number as its whole part, anything else as text.
std::string valueText(const nlohmann::json& v);
// Line breaks as the two characters backslash and n, and back.
std::string breaksToBox(std::string_view text);
std::string boxToBreaks(std::string_view text);

void installMailTemplatesTab();

}  // namespace qm::desk
