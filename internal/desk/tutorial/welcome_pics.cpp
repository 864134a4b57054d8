/*
 * Reads picture files, uploads, lists and deletes them over the world's "/api/images" routes, and
 * draws the editor column that offers all this. The functions share the scene's welcomeState:
 * replies write its list, totals, flags and status text, and drawPicturePanel reads them back each
 * frame. A file goes through readPicture, then uploadPicture, which checks it and posts it from a
 * spawned task; the answer returns through postUI, puts a link into the message and reloads the
 * list. Deleting goes through a confirming dialog first, and its reply reloads the list too.
 */
#include "internal/desk/tutorial/welcome_pics.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>
#include <utf8proc.h>

#include "core/game/request.h"
#include "engine/input.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/rich.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/rest.h"
#include "internal/desk/play/richhost.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr auto picPostWait = 60s;

// Reads a number from a reply without ever failing: a missing key, another type or a non-finite
// value gives 0, and a fraction is cut towards zero (12.7 gives 12). The clamp comes before the
// cast because casting a double outside int64_t's range is undefined; 1e300 ends as
// 9000000000000000.
int64_t looseInt(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return 0;
  const double v = it->get<double>();
  if (!std::isfinite(v)) return 0;
  return static_cast<int64_t>(std::clamp(std::trunc(v), -9.0e15, 9.0e15));
}

welcomePic picOf(const json& e) {
  welcomePic p;
  if (!e.is_object()) return p;  // listed as an empty picture
  if (auto it = e.find("id"); it != e.end() && it->is_string()) p.id = it->get<std::string>();
  auto u = e.find("in_use");
  // Only a JSON true counts as in use; a missing or differently typed value reads as unused, which
  // enables the row's delete button and adds to the unused count.
  p.inUse = u != e.end() && u->is_boolean() && u->get<bool>();
  p.w = looseInt(e, "w");
  p.h = looseInt(e, "h");
  p.size = looseInt(e, "size");
  return p;
}

// The upload's refusal without its English or translated "images: " lead-in.
std::string uploadRefusal(const game::Failure& e) {
  const game::Error* api = e.api();
  // A failure that carries no server message gets the general sentence instead.
  if (!api || api->Message.empty()) return lang::T("welcomepics.the_picture_could_not_be_uploaded");
  std::string m = api->Message;
  // The translated lead-in is tried first and at most one is removed, so a message that repeats
  // the words later keeps them. An empty translation is skipped, as every string starts with it.
  for (const std::string& lead : {lang::T("welcomepics.images"), std::string("images: ")})
    if (!lead.empty() && m.starts_with(lead)) {
      m.erase(0, lead.size());
      break;
    }
  return m;
}

// Text of blanks alone gives an empty string; blanks inside stay, so "  a b \n" becomes "a b".
std::string trimBlanks(std::string_view s) {
  const size_t a = s.find_first_not_of(" \t\r\n\f\v");
  if (a == std::string_view::npos) return {};
  return std::string(s.substr(a, s.find_last_not_of(" \t\r\n\f\v") - a + 1));
}

// Clearing the flag first makes the panel show its loading line instead of outdated rows until a
// reply fills the list.
void reloadPics(playScene& s) {
  panelOf(s).wel.picsLoaded = false;
  loadPicList(s);
}

}  // namespace

std::expected<json, game::Failure> postPicture(const picTarget& to, const std::string& type, const std::string& bytes) {
  json out;
  auto r = game::PostBytes(game::Ctx::withTimeout(picPostWait, to.stop), game::joinURL(to.world, "/api/images"), to.token,
                           type, bytes, &out);
  if (!r) return std::unexpected(r.error());
  return out;
}

std::string picType(std::string_view b) {
  if (b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return "image/png";
  // Plain char may be signed, where the byte FF compares as -1 and would never equal 0xFF; hence
  // the casts.
  if (b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8 &&
      static_cast<unsigned char>(b[2]) == 0xFF)
    return "image/jpeg";
  return {};
}

// Both kinds of slash end a directory, whatever the platform, so "C:\pics\Harbour view.png" gives
// "Harbour view". Only letters, decimal digits, spaces, "-" and "_" survive, which keeps brackets
// out of the link's mark-up. The result can be empty, as for ".png".
std::string picAlt(std::string_view name) {
  if (const size_t cut = name.find_last_of("/\\"); cut != std::string_view::npos) name.remove_prefix(cut + 1);
  if (const size_t dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  std::string out;
  auto p = reinterpret_cast<const utf8proc_uint8_t*>(name.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(name.size());
  // The limit counts bytes and is tested before a whole character is added, so none is split and
  // the text can reach 43 bytes (39 plus a four-byte character).
  while (left > 0 && out.size() < 40) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {  // not UTF-8: dropped
      // Stepping a single byte lets decoding pick up again at the next valid character and
      // guarantees that the loop ends.
      ++p, --left;
      continue;
    }
    const auto cat = utf8proc_category(cp);
    // The letter categories Lu, Ll, Lt, Lm and Lo are consecutive in utf8proc's enum, so a range
    // test covers them.
    const bool letter = cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_LO;
    if (letter || cat == UTF8PROC_CATEGORY_ND || cp == ' ' || cp == '-' || cp == '_')
      out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
    p += n, left -= n;
  }
  return trimBlanks(out);
}

std::optional<std::string> picDeletePath(std::string_view id) {
  if (id.empty() || id.find_first_of("/?#") != std::string_view::npos || id.find("..") != std::string_view::npos)
    return std::nullopt;
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string path = "/api/images/";
  // Bytes are taken as unsigned char because isalnum is undefined for negative values and the
  // shift below must give an index from 0 to 15. A space (0x20) becomes "%20", and a "%" already
  // in the id becomes "%25", so it cannot act as an escape.
  for (unsigned char c : id) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      path += static_cast<char>(c);
    } else {
      path += '%';
      path += hex[c >> 4];
      path += hex[c & 15];
    }
  }
  return path;
}

// The error is a translation key, not a sentence: callers pass it to lang::T, and
// takeDroppedPictures compares it with the size key. Renaming that key means changing both places.
std::expected<std::string, std::string> readPicture(const std::string& path, std::size_t limit) {
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(st) || std::filesystem::is_directory(st))
    return std::unexpected("welcomepics.that_file_cannot_be_found");
  // A device or a pipe could block the window or never end: only files are read.
  if (!std::filesystem::is_regular_file(st)) return std::unexpected("welcomepics.that_file_cannot_be_read");
  const auto size = std::filesystem::file_size(path, ec);
  // When the size cannot be learnt this test is passed over, and the bounded read below decides
  // instead.
  if (!ec && size > limit) return std::unexpected("welcomepics.a_picture_can_be_at_most");
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("welcomepics.that_file_cannot_be_read");
  // One byte more than allowed tells a file that grew since it was looked at.
  std::string bytes(limit + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer sets the end and fail bits in the normal course, so only bad()
  // means a read error; gcount then gives the true length.
  if (in.bad()) return std::unexpected("welcomepics.that_file_cannot_be_read");
  bytes.resize(static_cast<size_t>(in.gcount()));
  if (bytes.size() > limit) return std::unexpected("welcomepics.a_picture_can_be_at_most");
  return bytes;
}

// A non-empty text also holds back drawPicturePanel's automatic load. After a failed list request
// this prevents a new one in every frame, so code that clears picsLoaded must start the reload
// itself.
void picSay(playScene& s, std::string text, bool bad) {
  welcomeState& w = panelOf(s).wel;
  w.picMsg = std::move(text);
  w.picBad = bad;
}

void loadPicList(playScene& s) {
  welcomeState& w = panelOf(s).wel;
  if (w.picsBusy) return;
  w.picsBusy = true;
  playScene* ps = &s;
  rest(s, "GET", "/api/images", nullptr, [ps](const std::expected<json, game::Failure>& r) {
    welcomeState& w = panelOf(*ps).wel;
    // Cleared before the outcome is looked at, since a failure that left it set would block every
    // later load.
    w.picsBusy = false;
    if (!r) {
      picSay(*ps, restMsg(r.error()), true);
      return;
    }
    // The old list is dropped only once a good reply is in. A reply without an "images" array
    // leaves the list empty but still counts as loaded.
    w.pics.clear();
    if (auto it = r->find("images"); it != r->end() && it->is_array())
      for (const json& e : *it) w.pics.push_back(picOf(e));
    w.picBytes = looseInt(*r, "bytes");
    w.picMax = looseInt(*r, "max_bytes");
    w.picsLoaded = true;
  });
}

bool insertPictureLink(playScene& s, const std::string& link) {
  welcomeState& w = panelOf(s).wel;
  textArea& box = w.edit;
  box.ed.follow(box.text);
  // Everything here is counted in code points, like runes, not in bytes. With max 100, 95 in the
  // box and 10 selected, a link of 15 just fits (95 - 10 + 15 = 100) and one of 16 is refused. A
  // max of 0 sets no limit.
  const int count = utf8::count(box.text);
  const int sel = std::abs(box.ed.caret - box.ed.anchor);
  const std::vector<char32_t> runes = utf8::decode(link);
  // Cut short, the link would leave broken mark-up in the message.
  if (box.max > 0 && count - sel + static_cast<int>(runes.size()) > box.max) {
    picSay(s, lang::T("welcomepics.the_link_does_not_fit"), true);
    return false;
  }
  box.ed.insert(box.text, runes, box.max);
  return true;
}

void uploadPicture(playScene& s, const std::string& name, std::string bytes) {
  // Also covers empty input, which gets the same refusal as an oversized picture.
  if (bytes.empty() || bytes.size() > picMaxUpload) {
    picSay(s, lang::T("welcomepics.a_picture_can_be_at_most"), true);
    return;
  }
  const std::string type = picType(bytes);
  if (type.empty()) {
    picSay(s, lang::T("welcomepics.only_png_and_jpeg_pictures_can"), true);
    return;
  }
  picSay(s, lang::T("welcomepics.uploading"), false);
  const std::string alt = picAlt(name);
  playScene* ps = &s;
  const picPostFn post = picPost;
  // World, token and the post function are copied in before the task starts, so it does not read
  // them from the scene or from picPost while it runs.
  s.spawn([ps, world = s.w.URL, token = s.token, type, alt, post, bytes = std::move(bytes)](std::stop_token st) {
    const picTarget to{world, token, st};
    auto r = post ? post(to, type, bytes) : postPicture(to, type, bytes);
    ps->postUI([ps, alt, r = std::move(r)] {
      if (!r) {
        picSay(*ps, uploadRefusal(r.error()), true);
        return;
      }
      // Said before the link goes in, so that a refusal from insertPictureLink replaces it on the
      // status line.
      picSay(*ps, lang::T("welcomepics.added"), false);
      welcomeState& w = panelOf(*ps).wel;
      std::string id;
      if (auto it = r->find("id"); r->is_object() && it != r->end() && it->is_string()) id = it->get<std::string>();
      // The editor may have been closed while the upload ran; the picture is then stored and
      // listed, but no link is written. The line breaks put the link on a line of its own.
      if (w.editing && !id.empty()) insertPictureLink(*ps, "\n![" + alt + "](img:" + id + ")\n");
      reloadPics(*ps);
    });
  });
}

void addPictureFromPath(playScene& s, std::string_view text) {
  // Blanks go before quotes, so a pasted path with spaces around its quotes is still unwrapped;
  // blanks inside the quotes stay part of the path.
  std::string path = trimBlanks(text);
  while (!path.empty() && path.front() == '"') path.erase(0, 1);
  while (!path.empty() && path.back() == '"') path.pop_back();
  if (path.empty()) {
    picSay(s, lang::T("welcomepics.type_the_path_of_a_picture"), true);
    return;
  }
  auto bytes = readPicture(path);
  if (!bytes) {
    picSay(s, lang::T(bytes.error()), true);
    return;
  }
  uploadPicture(s, path, std::move(*bytes));
}

void takeDroppedPictures(playScene& s) {
  // Each file is handled on its own and does not wait for the one before. The status line holds
  // one text, so with several files the latest outcome is what stays visible.
  for (const std::string& path : engine::droppedFiles()) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) continue;
    auto bytes = readPicture(path);
    if (bytes) {
      uploadPicture(s, std::filesystem::path(path).filename().string(), std::move(*bytes));
    } else if (bytes.error() == "welcomepics.a_picture_can_be_at_most") {
      picSay(s, lang::T(bytes.error()), true);
    }  // a dropped file that cannot be read is passed over
  }
}

void askDeletePicture(playScene& s, const std::string& id) {
  dialog d;
  d.title = lang::T("welcomepics.delete_picture");
  d.lines = {lang::T("welcomepics.delete_this_picture"), lang::T("welcomepics.nothing_in_the_game_uses_it")};
  d.openedAt = std::chrono::steady_clock::now();
  playScene* ps = &s;
  // The action keeps its own copy of the id, as the list may be reloaded while the dialog is open.
  d.buttons.push_back({lang::T("welcomepics.delete_2"), [ps, id] {
                         const auto path = picDeletePath(id);
                         if (!path) return;  // an id that would name another route is never sent
                         rest(*ps, "DELETE", *path, nullptr, [ps, id](const std::expected<json, game::Failure>& r) {
                           if (r) {
                             picSay(*ps, lang::T("welcomepics.deleted"), false);
                             richHost& host = richOf(*ps);
                             if (host.store) {
                               auto it = host.store->pics.find(id);
                               // A download under way hands its result to its entry, so that one stays.
                               if (it != host.store->pics.end() && !it->second.loading) {
                                 // Takes the picture's four bytes per pixel off the store's total,
                                 // 20000 for one of 100 by 50. An entry without an image has
                                 // nothing to take off.
                                 if (it->second.img)
                                   host.store->heldBytes -= static_cast<size_t>(it->second.w) * it->second.h * 4;
                                 host.store->pics.erase(it);
                                 // The new version number makes laid-out text that shows pictures
                                 // be laid out again.
                                 host.store->picVer++;
                               }
                             }
                           } else {
                             picSay(*ps, restMsg(r.error()), true);
                           }
                           // Reloaded after a refusal too, because the list on screen may be what
                           // was out of date. A successful reload leaves the status line alone, so
                           // the refusal stays readable.
                           reloadPics(*ps);
                         });
                       }});
  d.buttons.push_back({lang::T("welcomepics.cancel"), {}});
  s.dlg = std::make_shared<dialog>(std::move(d));
}

// The number passed in only words the question. The server picks what to delete, and the count
// reported afterwards comes from its reply.
void askPrunePictures(playScene& s, int unused) {
  dialog d;
  d.title = lang::T("welcomepics.delete_unused_pictures");
  d.lines = {lang::N("welcomepics.delete_the_d_picture_s_that", unused, unused),
             lang::T("welcomepics.this_cannot_be_undone")};
  d.openedAt = std::chrono::steady_clock::now();
  playScene* ps = &s;
  d.buttons.push_back({lang::T("welcomepics.delete_2"), [ps] {
                         const json empty = json::object();
                         rest(*ps, "POST", "/api/images/prune", &empty,
                              [ps](const std::expected<json, game::Failure>& r) {
                                if (r) {
                                  const int64_t n = looseInt(*r, "deleted");
                                  picSay(*ps, lang::N("welcomepics.deleted_d_picture_s", n, n), false);
                                } else {
                                  picSay(*ps, restMsg(r.error()), true);
                                }
                                reloadPics(*ps);
                              });
                       }});
  d.buttons.push_back({lang::T("welcomepics.cancel"), {}});
  s.dlg = std::make_shared<dialog>(std::move(d));
}

void drawPicturePanel(playScene& s, Image& dst, double x, double y, double w, double h) {
  welcomeState& wel = panelOf(s).wel;
  // Runs every frame, so all three conditions matter: nothing loaded, nothing under way, and no
  // message standing from an earlier attempt.
  if (!wel.picsLoaded && !wel.picsBusy && wel.picMsg.empty()) loadPicList(s);
  fillRect(dst, x, y, w, h, colBG);
  strokeRect(dst, x, y, w, h, 1, colLine);
  pane p = beginPane(dst, "wel.pics", {x, y, w, h});
  p.h3(lang::T("welcomepics.pictures"));
  p.dim(lang::T("welcomepics.png_or_jpeg_at_most_512"));
  p.nl();
  desk::field& f = p.input("wel.path", lang::T("welcomepics.file_path"), p.w, picPathMax);
  p.nl();
  const bool enter = f.focused && enterPressed();
  // The button comes first in the condition because calling it also draws it; with the operands
  // swapped it would vanish in the frame where Enter is pressed.
  if (p.button(lang::T("welcomepics.add_picture"), true, "good") || enter) {
    const std::string typed = trimBlanks(f.value);
    f.value.clear();
    addPictureFromPath(s, typed);
  }
  if (!wel.picMsg.empty()) p.status(wel.picMsg, wel.picBad);
  p.nl();
  if (!wel.picsLoaded) {
    p.dim(lang::T("welcomepics.loading"));
    // The pane is closed on this early way out as well, matching beginPane.
    p.end();
    return;
  }
  const int n = static_cast<int>(wel.pics.size());
  p.dim(lang::N("welcomepics.d_picture_s_1f_of_0f", n, n, double(wel.picBytes) / 1048576.0,
                double(wel.picMax) / 1048576.0));
  p.nl();
  richHost& host = richOf(s);
  int unused = 0;
  // A copy: a button's action may reload the list under the loop.
  const std::vector<welcomePic> pics = wel.pics;
  for (const welcomePic& pic : pics) {
    // Counted before the visibility test, so rows scrolled out of view are included; the button at
    // the bottom depends on the full count.
    unused += !pic.inUse;
    p.gap(6);
    // Space is reserved for hidden rows too, which keeps the scroll height and the positions of
    // later rows steady; only the painting is skipped.
    const rect row = p.place(p.w, 64);
    p.nl();
    if (p.vis(row)) {
      fillRect(dst, row.x, row.y, 64, 64, colPanel);
      const picState& ps = host.pic(pic.id);
      if (ps.img && ps.w > 0 && ps.h > 0) {
        // Fits the picture into 60 by 60 inside the 64-pixel tile, keeping its proportions and
        // centring it. One of 120 by 60 gets k = 0.5, is drawn 60 by 30 and sits 17 below the
        // tile's top (2 + 15). Small pictures are enlarged.
        const double k = std::min(60.0 / ps.w, 60.0 / ps.h);
        engine::DrawImageOptions op;
        op.geoM.scale(k, k);
        op.geoM.translate(row.x + 2 + (60 - ps.w * k) / 2, row.y + 2 + (60 - ps.h * k) / 2);
        op.filter = engine::Filter::linear;
        drawImg(dst, ps.img, &op);
      }
      // Rounded up, so 1 byte shows as 1 KB and 1025 bytes as 2.
      const int64_t kb = (pic.size + 1023) / 1024;
      drawText(dst, fit(lang::T("welcomepics.s_dx_d_d_kb", pic.id, pic.w, pic.h, kb), 13, p.w - 72), row.x + 72,
               row.y + 4, 13, colText);
      drawText(dst, pic.inUse ? lang::T("welcomepics.used_by_the_message") : lang::T("welcomepics.not_used"),
               row.x + 72, row.y + 24, 13, pic.inUse ? colGood : colDim);
    }
    if (p.button(lang::T("welcomepics.insert")))
      insertPictureLink(s, "\n![picture](img:" + pic.id + ")\n");
    // Disabled for a picture the message uses, going by the last loaded list; the server makes its
    // own check when asked.
    if (p.button(lang::T("welcomepics.delete"), !pic.inUse, "danger")) askDeletePicture(s, pic.id);
    p.nl();
  }
  p.nl();
  p.gap(10);
  if (p.button(lang::T("welcomepics.delete_unused_pictures"), unused > 0, "danger")) askPrunePictures(s, unused);
  p.end();
}

}  // namespace qm::desk
