// tarvelin-stats' pages as a sysop meets them: the programs run in a
// temporary host, and a page as headless Chromium renders it, measured by a
// probe at a phone's width and a desktop's, light and dark, and
// photographed.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"

namespace tarvelin::viewer::testing {

struct Outcome {
  int code = -1;
  std::string out, err;
};

inline std::string slurp(const std::string& path) { return tarvelin::testing::readFileBytes(path).value_or(""); }

// Runs `program` with `args` in `cwd`, standard output and error into files
// of `scratch`, `env` ("NAME=VALUE") added to the environment; standard input
// is /dev/null.
inline Outcome runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& scratch,
                   const std::string& cwd = "", const std::vector<std::string>& env = {}) {
  std::string outPath = scratch + "/run.out", errPath = scratch + "/run.err";
  pid_t pid = ::fork();
  if (pid == 0) {
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    for (const std::string& e : env) {
      const size_t eq = e.find('=');
      if (eq == std::string::npos || ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1) != 0) ::_exit(126);
    }
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  Outcome o;
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  o.out = slurp(outPath);
  o.err = slurp(errPath);
  return o;
}

inline std::string findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Counts, in an 8-bit RGB or RGBA PNG, the pixels near each of the chart
// colours, with Python's zlib doing the inflating.
const char* const kPixelCounter = R"PY(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
pos, idat = 8, b''
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b'IHDR':
        width, height, depth, colour = struct.unpack('>IIBB', body[:10])
    elif kind == b'IDAT':
        idat += body
    pos += 12 + n
assert depth == 8 and colour in (2, 6), 'unexpected PNG format'
bpp = 3 if colour == 2 else 4
raw = zlib.decompress(idat)
stride = width * bpp
rows, prev, at = [], bytearray(stride), 0
for y in range(height):
    f = raw[at]; line = bytearray(raw[at + 1:at + 1 + stride]); at += 1 + stride
    for i in range(stride):
        a = line[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line); prev = line
targets = {'local': (0x2f, 0x6f, 0xb5), 'thru': (0xe8, 0x91, 0x2d), 'subtype': (0x3a, 0x9d, 0x5d)}
counts = dict.fromkeys(targets, 0)
white = 0
for line in rows:
    for x in range(width):
        px = line[x * bpp:x * bpp + 3]
        if px[0] > 250 and px[1] > 250 and px[2] > 250: white += 1; continue
        for k, t in targets.items():
            if abs(px[0] - t[0]) < 12 and abs(px[1] - t[1]) < 12 and abs(px[2] - t[2]) < 12: counts[k] += 1
print(width, height, white, counts['local'], counts['thru'], counts['subtype'])
)PY";

// Measures the page as the browser laid it out and writes one line per
// finding into the document, for --dump-dom: every rendered element inside
// its parent's box (an SVG element inside its chart), every text at least
// 11 CSS pixels on screen and at least 4.5:1 against the background behind
// it (WCAG 2), and the page no wider than its frame. The page is shown in a
// frame of the width under test (headless Chromium lays no window out
// narrower than 500 pixels); the page itself has no script.
const char* const kLayoutProbe = R"JS(
<script>
function probe() {
  var w = document.getElementById('page').contentWindow, d = w.document;
  var getComputedStyle = w.getComputedStyle.bind(w);
  function rgb(text) {
    var m = /rgba?\(([^)]+)\)/.exec(text || '');
    if (!m) return null;
    var p = m[1].split(',').map(parseFloat);
    return {r: p[0], g: p[1], b: p[2], a: p.length > 3 ? p[3] : 1};
  }
  function lum(c) {
    var k = [0.2126, 0.7152, 0.0722], v = [c.r, c.g, c.b], s = 0;
    for (var i = 0; i < 3; ++i) {
      var x = v[i] / 255;
      s += k[i] * (x <= 0.04045 ? x / 12.92 : Math.pow((x + 0.055) / 1.055, 2.4));
    }
    return s;
  }
  function background(el) {
    for (var e = el; e; e = e.parentElement) {
      var c = rgb(getComputedStyle(e).backgroundColor);
      if (c && c.a > 0) return c;
    }
    return {r: 255, g: 255, b: 255, a: 1};  // the canvas of a page that sets no background
  }
  function name(el) { return el.tagName + '.' + (el.getAttribute('class') || '') + '#' + (el.id || ''); }
  var lines = [], texts = 0, minFont = 1e9, minContrast = 1e9;
  var all = d.body.querySelectorAll('*');
  for (var i = 0; i < all.length; ++i) {
    var el = all[i];
    if (el.tagName === 'SCRIPT' || el.tagName === 'title' || el.closest('title')) continue;
    if (!el.getClientRects().length) continue;
    var cs = getComputedStyle(el);
    if (cs.visibility === 'hidden') continue;
    var r = el.getBoundingClientRect();
    var box = el.ownerSVGElement && el.parentElement.tagName !== 'foreignObject' ? el.ownerSVGElement : el.parentElement;
    var b = box.getBoundingClientRect();
    if (r.width > 0 && (r.left < b.left - 1 || r.right > b.right + 1 || (el.ownerSVGElement && (r.top < b.top - 1 || r.bottom > b.bottom + 1))))
      lines.push('OVERFLOW ' + name(el) + ' ' + Math.round(r.left) + '..' + Math.round(r.right) + ' in ' + Math.round(b.left) + '..' + Math.round(b.right));
    if (!el.ownerSVGElement && el.scrollWidth > el.clientWidth + 1 && cs.overflowX !== 'visible')
      lines.push('SCROLLS ' + name(el) + ' ' + el.scrollWidth + ' > ' + el.clientWidth);
    var own = '';
    for (var n = el.firstChild; n; n = n.nextSibling) if (n.nodeType === 3) own += n.nodeValue;
    if (!own.trim()) continue;
    ++texts;
    var size = parseFloat(cs.fontSize);
    if (el.ownerSVGElement) size *= el.getScreenCTM().a;
    minFont = Math.min(minFont, size);
    if (size < 11) lines.push('SMALL ' + name(el) + ' ' + size.toFixed(1) + 'px');
    var fg = rgb(el.ownerSVGElement ? cs.fill : cs.color), bg = background(el);
    var l1 = lum(fg), l2 = lum(bg), ratio = (Math.max(l1, l2) + 0.05) / (Math.min(l1, l2) + 0.05);
    minContrast = Math.min(minContrast, ratio);
    if (ratio < 4.5) lines.push('CONTRAST ' + name(el) + ' ' + ratio.toFixed(2));
  }
  var doc = d.documentElement;
  if (doc.scrollWidth > w.innerWidth) lines.push('WIDE page ' + doc.scrollWidth + ' > ' + w.innerWidth);
  lines.push('PROBE width=' + w.innerWidth + ' dark=' + (w.matchMedia('(prefers-color-scheme: dark)').matches ? 1 : 0) +
             ' texts=' + texts + ' minfont=' + minFont.toFixed(1) + ' mincontrast=' + minContrast.toFixed(2) +
             ' histories=' + Array.prototype.filter.call(d.querySelectorAll('svg.history'), function (e) { return e.getClientRects().length > 0; }).length +
             ' END');
  var pre = document.createElement('pre');
  pre.id = 'probe';
  pre.textContent = '\n' + lines.join('\n') + '\n';
  document.body.appendChild(pre);
}
</script>
)JS";

// The page in the file `page` at a phone's width and a desktop's, light and
// dark: nothing overflows its box, no text is under 11 pixels or under 4.5:1,
// at least `minTexts` texts are measured, and the screenshots are as wide as
// the window and show the charts' colours (at least `minColourPixels` each of
// local and through in the light ones; hardly a white pixel in the dark).
// With `histories` not below 0, that many history charts are laid out.
// `work` is a directory for the browser's profile, the probe's copy and the
// pictures.
inline void expectPageFits(const std::string& chromium, const std::string& python, const std::string& page,
                           const std::string& work, size_t minTexts, long minColourPixels, long histories = -1) {
  namespace fs = std::filesystem;
  const std::string scratch = work + "/probe-scratch";
  fs::create_directories(scratch);
  auto writeFile = [](const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  };
  // The probe's copy: every folded table opened, the page in a frame.
  std::string html = slurp(page);
  std::string opened;
  for (size_t at = 0;;) {
    size_t next = html.find("<details>", at);
    opened += html.substr(at, next == std::string::npos ? std::string::npos : next - at);
    if (next == std::string::npos) break;
    opened += "<details open>";
    at = next + 9;
  }
  std::string attribute;
  for (char c : opened) attribute += c == '&' ? std::string("&amp;") : c == '"' ? std::string("&quot;") : std::string(1, c);
  auto probed = [&](int width) {
    return "<!DOCTYPE html>\n<html><body style=\"margin:0\">" + std::string(kLayoutProbe) +
           "<iframe id=\"page\" style=\"border:0;width:" + std::to_string(width) + "px;height:900px\" onload=\"probe()\" srcdoc=\"" +
           attribute + "\"></iframe></body></html>\n";
  };

  std::string profile = (work + "/chromium-profile");
  fs::create_directories(profile);
  std::vector<std::string> common{"--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                  "--hide-scrollbars", "--user-data-dir=" + profile};
  if (::geteuid() == 0) common.push_back("--no-sandbox");
  writeFile(work + "/count.py", kPixelCounter);
  struct View {
    int width;
    bool dark;
  };
  for (View v : {View{390, false}, View{1280, false}, View{390, true}, View{1280, true}}) {
    std::string what = std::to_string(v.width) + (v.dark ? " dark" : " light");
    auto browser = [&](int windowWidth) {
      std::vector<std::string> args{"120", chromium};
      args.insert(args.end(), common.begin(), common.end());
      args.push_back("--window-size=" + std::to_string(windowWidth) + ",900");
      if (v.dark) args.push_back("--force-dark-mode");
      return args;
    };
    writeFile(work + "/probed.html", probed(v.width));
    std::vector<std::string> dumpArgs = browser(std::max(v.width, 500) + 40);
    dumpArgs.insert(dumpArgs.end(), {"--dump-dom", "file://" + (work + "/probed.html")});
    Outcome dom = runProgram("timeout", dumpArgs, scratch);
    ASSERT_EQ(dom.code, 0) << what << dom.err;
    size_t at = dom.out.find("<pre id=\"probe\">");
    ASSERT_NE(at, std::string::npos) << what;
    std::string found = dom.out.substr(at, dom.out.find("</pre>", at) - at);
    std::string summary = "PROBE width=" + std::to_string(v.width) + " dark=" + (v.dark ? "1" : "0") + " texts=";
    EXPECT_NE(found.find(summary), std::string::npos) << what << found;
    for (const char* bad : {"OVERFLOW", "SCROLLS", "SMALL", "CONTRAST", "WIDE"})
      EXPECT_EQ(found.find(bad), std::string::npos) << what << found;
    size_t texts = std::stoul(found.substr(found.find(" texts=") + 7));
    EXPECT_GE(texts, minTexts) << what << found;
    // Every history chart was laid out and measured, when the page has them.
    if (histories >= 0) {
      EXPECT_NE(found.find(" histories=" + std::to_string(histories) + " END"), std::string::npos) << what << found;
    }

    // The picture, as wide as the window, the charts in their colours.
    std::string png = work + ("/page-" + std::to_string(v.width) + (v.dark ? "-dark" : "") + ".png");
    std::vector<std::string> shotArgs = browser(v.width);
    shotArgs.insert(shotArgs.end(), {"--screenshot=" + png, "file://" + page});
    Outcome shot = runProgram("timeout", shotArgs, scratch);
    ASSERT_EQ(shot.code, 0) << what << shot.err;
    Outcome counted = runProgram(python, {(work + "/count.py"), png}, scratch);
    ASSERT_EQ(counted.code, 0) << what << counted.err;
    std::istringstream figures(counted.out);
    long width = 0, height = 0, white = 0, local = 0, thru = 0, subtype = 0;
    figures >> width >> height >> white >> local >> thru >> subtype;
    EXPECT_EQ(width, v.width) << what;
    EXPECT_EQ(height, 900) << what;
    if (!v.dark) {
      EXPECT_GT(local, minColourPixels) << what << counted.out;
      EXPECT_GT(thru, minColourPixels) << what << counted.out;
    } else {
      // The dark scheme: hardly a white pixel.
      EXPECT_LT(white, width * height / 100) << what << counted.out;
    }
    if (const char* keep = std::getenv("TARVELIN_KEEP_SCREENSHOT"))
      fs::copy_file(png, std::string(keep) + "-" + fs::path(png).filename().string(), fs::copy_options::overwrite_existing);
  }
}

}  // namespace tarvelin::viewer::testing
