// The one generic screen for short account forms: a title, an introduction,
// optionally a picture (an authenticator's QR code), a key to type by hand,
// short lines in two columns (recovery codes), a few text boxes, a main and
// a second button, and a status line. A caller fills a new formScene and
// makes it current; its callbacks say what the buttons do, and run sends
// the one request of the form in the background.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/auth/errors.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/shell/game.h"

namespace qm::auth { struct Ctx; }

namespace qm::desk {

struct field;

// One text box of a form: its kit id, label, most characters, and whether
// it hides what is typed.
struct formBox {
  std::string id;
  std::string label;
  int max = 0;
  bool masked = false;
};

// Where a form puts its parts (logical pixels).
struct formLayout {
  std::vector<std::string> intro;  // the introduction, wrapped
  std::vector<rect> boxes;
  rect panel;
  rect picture;  // empty without a picture
  rect main;     // empty without a main button
  rect second;   // empty without a second button
  double keyY = 0;    // where the key's block starts
  double linesY = 0;  // where the short lines start
  double statusY = 0;
};

struct formScene : scene {
  // What run's work gives back: nothing on success, else the failure.
  using outcome = std::expected<void, auth::Error>;

  std::string title;
  std::string intro;
  std::vector<formBox> fields;  // top to bottom; addBox fills it
  std::string submit;           // the main button's label; empty: none (and Enter does nothing)
  std::string cancel;           // the second button's label; empty: none
  std::vector<std::string> lines;
  std::string secret;           // a key to type by hand; empty for none
  Image qr;                     // null for no picture
  bool busy = false;            // a request started with run is in progress
  bool danger = false;          // the main button is the warning button
  std::string status;
  bool bad = false;
  std::function<void(Game&, formScene&)> onSubmit;  // main button and Enter
  std::function<void(Game&)> onCancel;              // second button and Escape
  // Held weakly by the completions of run: they do nothing once the form is
  // gone or no longer current.
  std::shared_ptr<char> life = std::make_shared<char>();

  formScene() = default;
  formScene(const formScene&) = delete;
  formScene& operator=(const formScene&) = delete;
  // Forgets the form's boxes, so that no password or code outlives its screen.
  ~formScene() override;

  // Adds a box at the bottom: the kit's box of that id starts empty (a box
  // of an earlier screen with the same id is dropped first), masked from
  // the start when masked.
  field& addBox(std::string id, std::string label, int max, bool masked = false);
  // The text of box i as typed, untrimmed.
  std::string value(size_t i) const;

  // The form's one request: unless busy, sets busy and the working status
  // and runs work on its own task with a context ending in 180 s; then,
  // on the UI thread and only while this form is alive and current, clears
  // busy and calls after with work's outcome. work must not touch the form
  // or other UI state; it hands data to after through variables they share.
  void run(Game& g, std::string working, std::function<outcome(const auth::Ctx&)> work,
           std::function<void(Game&, formScene&, const outcome&)> after);

  void update(Game& g) override;
  void draw(Game& g, Image& dst) override;
  const char* typeName() const override { return "formScene"; }
  formLayout layout(const Game& g) const;
};

// A QR code's modules (rows of columns) as a picture of scale pixels a
// module, black on white, with the code's four-module quiet zone around it.
Image qrImage(const std::vector<std::vector<bool>>& modules, int scale);

// The account forms' wording of a failed request: the refusals these forms
// meet in their own words, friendly's sentence for everything else.
std::string accountError(const auth::Error& err);

}  // namespace qm::desk
