// The parts of the universe page that are the same for every universe: its
// style, its panels and its script. The script reads the universe from the
// JSON in #universe-data and draws the map the way the SVG picture does.

#include "output/universe_page.h"

namespace quorvex {

// The selectors are tied to ids and classes used elsewhere: the panels come from
// universePageBody(), while cells, marks, walls, routes and choke points are markup the script
// creates, so a rename has to be made in each place. Two states are classes the script toggles on
// the map itself. With "no-chokes" the choke layer is hidden without being redrawn; with "lit" the
// cells lacking their own "lit" class fade to a quarter of their fill opacity, which makes one
// nebula stand out. The mark colours are repeated in the script's panels(), which colours the
// legend swatches, and must be changed together.
const char* universePageStyle() {
  // Overlays such as walls, marks, chokes and the route have pointer-events off, because the
  // script finds the sector under the pointer by walking up from the event's target to a cell; an
  // overlay that took the event would hide the cell beneath it. touch-action none keeps the
  // browser from turning a touch drag into scrolling, so the drag reaches the script's panning.
  // The focus outline of a cell is removed only because a thick black stroke on its hexagon
  // replaces it. The raw string lets quotes and parentheses stand unescaped and ends at the
  // delimiter named css.
  return R"css(body{margin:0;font:14px/1.4 "DejaVu Sans",Arial,sans-serif;color:#202020;background:#fff}
h1{font-size:18px;margin:8px 12px}
#layout{display:flex;gap:12px;padding:0 12px 12px;align-items:flex-start}
#mapbox{flex:1 1 auto;min-width:0;border:1px solid #b8b8b0;height:calc(100vh - 60px);min-height:420px;position:relative}
#map{width:100%;height:100%;display:block;cursor:grab;touch-action:none;background:#fff}
#map:focus-within{outline:2px solid #1f5fd0}
aside{flex:0 0 320px;max-height:calc(100vh - 60px);overflow:auto}
section{border:1px solid #d0d0c8;border-radius:4px;padding:6px 8px;margin-bottom:8px}
h2{font-size:14px;margin:0 0 4px}
input[type=text]{width:5em}
#find{width:12em}
button{font:inherit}
.hex{stroke:#b8b8b0;stroke-width:0.6}
.label{font-size:9px;text-anchor:middle;fill:#202020;pointer-events:none}
.cell:focus{outline:none}
.cell:focus .hex,.cell.current .hex{stroke:#000;stroke-width:2.5}
#walls{stroke:#202020;stroke-width:3;stroke-linecap:round;fill:none;pointer-events:none}
#border{stroke:#202020;stroke-width:1.5;fill:none;pointer-events:none}
.mark{fill:none;stroke-width:2.2;pointer-events:none}
.fedspace{stroke:#1f5fd0}.ferrengi{stroke:#c0202a}
.federation{stroke:#d08a00;stroke-dasharray:3 2}.southwest{stroke:#188a3a;stroke-dasharray:3 2}
.northeast{stroke:#7a2ea0;stroke-dasharray:3 2}
.axis{font-size:11px;font-weight:bold;fill:#505050;text-anchor:middle}
.axis.column{text-anchor:end}
#chokes{pointer-events:none}
.choke-sector{fill:#e0301e;stroke:#fff;stroke-width:1}
.choke-warp{stroke:#e0301e;stroke-width:2;stroke-dasharray:3 3;opacity:.6}
#map.no-chokes #chokes{display:none}
#route{fill:none;stroke:#0050ff;stroke-width:4;stroke-linejoin:round;stroke-linecap:round;opacity:.8;pointer-events:none}
.end{fill:#0050ff;pointer-events:none}
.start{fill:#fff;stroke:#0050ff;stroke-width:3;pointer-events:none}
#map.lit .cell:not(.lit) .hex{fill-opacity:.25}
.cell.lit .hex{stroke:#000;stroke-width:1.5}
.swatch{display:inline-block;width:12px;height:10px;border:1px solid #808080;margin-right:4px;vertical-align:middle}
#legend button,#choke-list button{display:block;width:100%;text-align:left;border:0;background:none;padding:1px 2px}
#legend button[aria-pressed=true]{background:#ffe9a8}
#legend{max-height:220px;overflow:auto}
#choke-list{max-height:160px;overflow:auto}
dl{display:grid;grid-template-columns:auto auto;gap:0 8px;margin:0}dd{margin:0;text-align:right}
.hint{color:#505050;font-size:12px}
)css";
}

// Gives the empty frame that the script fills. The svg has no content until draw() writes its
// layers, and the figures, choke list, marks and legend stay empty until panels() runs, so nothing
// here depends on the universe. The script finds elements by id without checking that they exist,
// so removing or renaming one stops it at the first use. The heading is not part of this text:
// renderUniversePage() writes it just before, and the data and the script just after. The
// paragraph with the id "keys" also serves as the map's accessible description.
const char* universePageBody() {
  // The result paragraphs are live regions, so that a screen reader announces text the script puts
  // there. Show and Find are submit buttons, which lets Enter in a text field start the same
  // handler; Clear is a plain button, since otherwise it would submit the form and ask for a
  // route. The number fields are text inputs with a numeric keypad hint, and the script does the
  // range check. The choke checkbox starts checked to match a map that starts without the
  // "no-chokes" class. The text under Route is repeated in the script, which restores it on Clear.
  return R"html(<div id="layout">
<div id="mapbox"><svg id="map" role="group" aria-label="Map of the universe: arrow keys move between sectors, Enter chooses the start, Shift+Enter the end of a route, plus and minus zoom, Shift with the arrow keys pans" aria-describedby="keys"></svg></div>
<aside>
<section aria-labelledby="info-title"><h2 id="info-title">Sector</h2><p id="info" aria-live="polite">Point at or focus a sector.</p></section>
<section aria-labelledby="route-title"><h2 id="route-title">Route</h2>
<form id="route-form"><label>From <input type="text" id="route-from" inputmode="numeric" autocomplete="off"></label>
<label>to <input type="text" id="route-to" inputmode="numeric" autocomplete="off"></label>
<button type="submit">Show</button> <button type="button" id="route-clear">Clear</button></form>
<p id="route-result" aria-live="polite">Click a sector, then shift-click another.</p></section>
<section aria-labelledby="find-title"><h2 id="find-title">Find</h2>
<form id="find-form"><label for="find">Sector or nebula</label> <input type="text" id="find" autocomplete="off"> <button type="submit">Find</button></form>
<p id="find-result" aria-live="polite"></p></section>
<section aria-labelledby="figures-title"><h2 id="figures-title">Figures</h2><dl id="figures"></dl>
<label><input type="checkbox" id="show-chokes" checked> Show choke points on the map</label>
<div id="choke-list" aria-label="Choke points, largest cut first"></div></section>
<section aria-labelledby="legend-title"><h2 id="legend-title">Legend</h2><div id="marks"></div><div id="legend"></div></section>
<section><h2>Keys</h2><p class="hint" id="keys">Tab reaches the map; arrow keys move between sectors; Enter or Space chooses a start, Shift+Enter an end; + and - zoom, 0 shows everything, Shift+arrows pan. Wheel zooms, dragging pans. The address may end in #route=1-500 or #sector=500.</p></section>
</aside></div>
)html";
}

// Start-up order matters: draw() fills byCell and creates the cells, applyView() sets the view
// box, panels() fills the lists, listen() attaches handlers, and fromHash() comes last because it
// may focus a cell or draw a route. route() is a breadth-first search, so the first arrival at a
// sector uses the fewest warps. came[] holds each reached sector's predecessor, 0 meaning not
// reached; the start points to itself, which ends the walk back. For 1 to 2 to 5, came[5] is 2 and
// came[2] is 1, giving 5, 2, 1, then reversed. Equal ends give 0 warps.
const char* universePageScript() {
  // zoom() clamps the width to between a twelfth and 1.5 times the full map, then derives k from
  // the clamped width, so the height keeps its ratio and the given point stays put: x 0, width
  // 100, halved about 50, becomes x 25, width 50. Movement beyond 4 pixels counts as a drag, and
  // the click that follows is swallowed. focusSector() moves the single tabindex 0 along, so Tab
  // enters the map at the current sector. Left and right arrows change the second cell coordinate,
  // as the first runs down the page. Shift without a chosen start sets the start.
  return R"js((function () {
"use strict";
var data = JSON.parse(document.getElementById("universe-data").textContent);
var S = data.sectors, N = S.length - 1, R = data.radius, H = Math.sqrt(3) * R;
var NS = "http://www.w3.org/2000/svg";
// The corners bounding the side of a cell that faces direction 1..6.
var SIDES = [null, [1, 2], [0, 1], [5, 0], [4, 5], [3, 4], [2, 3]];
var svg = document.getElementById("map");
var byCell = {};
var chokeCut = {};
var from = 0, to = 0, current = 1, lit = null;
data.chokeSectors.forEach(function (c) { chokeCut[c[0]] = c[1]; });
function $(id) { return document.getElementById(id); }
function esc(t) { return String(t).replace(/[&<>"']/g, function (c) { return "&#" + c.charCodeAt(0) + ";"; }); }
// Corners from the offsets the picture uses, so that both draw the same.
function corner(s, k, offsets) { return [S[s][3] + offsets[k][0], S[s][4] + offsets[k][1]]; }
function f(v) { return v.toFixed(1); }
function hexPoints(s, offsets) {
  var p = [];
  for (var k = 0; k < 6; ++k) { var c = corner(s, k, offsets); p.push(f(c[0]) + "," + f(c[1])); }
  return p.join(" ");
}
function valid(n) { return typeof n === "number" && n === Math.floor(n) && n >= 1 && n <= N; }
function warpsOf(s) { return S[s][7].filter(function (t) { return t > 0; }); }
function nebulaOf(s) { return S[s][6] < 0 ? null : data.names[S[s][6]]; }
var header = data.header;
var MARKS = [["fedspace", "Federation space, sectors 1 to " + data.federationSpace], ["ferrengi", "Ferrengi corner, sector " + header.ferrengi],
  ["federation", "Federation sector " + header.federation], ["southwest", "South-west sector " + header.southwest],
  ["northeast", "North-east sector " + header.northeast]];
function specialOf(s) {
  var out = [];
  if (s <= data.federationSpace) out.push(MARKS[0][1]);
  if (s === header.ferrengi) out.push("Ferrengi corner");
  if (s === header.federation) out.push("Federation sector");
  if (s === header.southwest) out.push("South-west sector");
  if (s === header.northeast) out.push("North-east sector");
  return out;
}
function describe(s) {
  var w = warpsOf(s), neb = nebulaOf(s);
  var text = "Sector " + s + ", cell " + S[s][0] + ", " + (neb ? "nebula " + neb : "no nebula") + ", " +
    (w.length ? "warps to " + w.join(", ") : "no warps");
  var special = specialOf(s);
  if (special.length) text += ", " + special.join(", ");
  if (chokeCut[s]) text += ", choke point cutting off " + chokeCut[s] + " sectors";
  return text;
}
// Fewest warps from a to b, trying directions 1..6 in turn as quorvex --route does.
function route(a, b) {
  if (!valid(a) || !valid(b)) return null;
  var came = new Int16Array(N + 1), queue = [a];
  came[a] = a;
  for (var head = 0; head < queue.length && !came[b]; ++head) {
    var s = queue[head], w = S[s][7];
    for (var d = 0; d < 6; ++d) {
      var t = w[d];
      if (t >= 1 && t <= N && !came[t]) { came[t] = s; queue.push(t); }
    }
  }
  if (!came[b]) return null;
  var path = [b];
  while (path[path.length - 1] !== a) path.push(came[path[path.length - 1]]);
  return path.reverse();
}
function chokePoints() {
  var list = data.chokeSectors.map(function (c) { return { kind: "sector", sector: c[0], cut: c[1] }; })
    .concat(data.chokeWarps.map(function (c) { return { kind: "warp", from: c[0], to: c[1], cut: c[2] }; }));
  return list.sort(function (x, y) { return y.cut - x.cut; });
}

// The map, drawn as one piece of markup.
function draw() {
  var cells = [], walls = [], edges = [], marks = [], chokes = [], axes = [];
  for (var s = 1; s <= N; ++s) {
    var e = S[s];
    byCell[e[1] + "," + e[2]] = s;
    cells.push('<g class="cell" id="s' + s + '" data-s="' + s + '" tabindex="-1" role="button" aria-label="' +
      esc(describe(s)) + '"><polygon class="hex" fill="' + data.fills[e[5]] + '" points="' + hexPoints(s, data.corners) +
      '"/><text class="label" x="' + f(e[3]) + '" y="' + f(e[4] + 3) + '">' + s + "</text></g>");
    for (var d = 1; d <= 6; ++d) {
      var into = (e[8] >> d & 1) ? walls : (e[9] >> d & 1) ? edges : null;
      if (!into) continue;
      var p = corner(s, SIDES[d][0], data.corners), q = corner(s, SIDES[d][1], data.corners);
      into.push("M" + f(p[0]) + " " + f(p[1]) + "L" + f(q[0]) + " " + f(q[1]));
    }
  }
  function mark(s, cls) { if (valid(s)) marks.push('<polygon class="mark ' + cls + '" points="' + hexPoints(s, data.markCorners) + '"/>'); }
  for (s = 1; s <= data.federationSpace; ++s) mark(s, "fedspace");
  mark(header.ferrengi, "ferrengi"); mark(header.federation, "federation");
  mark(header.southwest, "southwest"); mark(header.northeast, "northeast");
  data.chokeWarps.forEach(function (c) {
    chokes.push('<line class="choke-warp" x1="' + f(S[c[0]][3]) + '" y1="' + f(S[c[0]][4]) + '" x2="' +
      f(S[c[1]][3]) + '" y2="' + f(S[c[1]][4]) + '"/>');
  });
  data.chokeSectors.forEach(function (c) {
    chokes.push('<circle class="choke-sector" cx="' + f(S[c[0]][3]) + '" cy="' + f(S[c[0]][4] - 9) + '" r="3"/>');
  });
  for (var y = 1; y <= 25; ++y) {
    var x = f(S[byCell["1," + y]][3] + H / 4), letter = String.fromCharCode(64 + y);
    axes.push('<text class="axis row" x="' + x + '" y="' + f(data.axisTop) + '">' + letter + "</text>");
    axes.push('<text class="axis row" x="' + x + '" y="' + f(data.axisBottom) + '">' + letter + "</text>");
  }
  for (x = 1; x <= 40; ++x) {
    axes.push('<text class="axis column" x="' + f(data.axisLeft) + '" y="' + f(S[byCell[x + ",1"]][4] + 4) + '">' + x + "</text>");
  }
  svg.innerHTML = '<g id="view"><g id="cells">' + cells.join("") + '</g><g id="marks-layer">' + marks.join("") +
    '</g><path id="walls" d="' + walls.join("") + '"/><path id="border" d="' + edges.join("") + '"/><g id="chokes">' +
    chokes.join("") + '</g><g id="route-layer"></g><g id="axes" aria-hidden="true">' + axes.join("") + "</g></g>";
  $("s1").setAttribute("tabindex", "0");
}

// Zoom and pan: the view box, kept within reach of the map.
var full = { x: 0, y: 0, w: data.width, h: data.height }, view = { x: 0, y: 0, w: data.width, h: data.height };
function applyView() { svg.setAttribute("viewBox", [view.x, view.y, view.w, view.h].map(f).join(" ")); }
function zoom(factor, cx, cy) {
  var w = Math.min(full.w * 1.5, Math.max(full.w / 12, view.w * factor));
  var k = w / view.w;
  if (cx === undefined) { cx = view.x + view.w / 2; cy = view.y + view.h / 2; }
  view.x = cx - (cx - view.x) * k; view.y = cy - (cy - view.y) * k; view.w = w; view.h = view.h * k;
  applyView();
}
function pan(dx, dy) { view.x += dx * view.w; view.y += dy * view.h; applyView(); }
function reset() { view = { x: full.x, y: full.y, w: full.w, h: full.h }; applyView(); }
function toMap(ev) {
  var m = svg.getScreenCTM();
  if (!m) return [0, 0];
  var p = svg.createSVGPoint(); p.x = ev.clientX; p.y = ev.clientY;
  p = p.matrixTransform(m.inverse());
  return [p.x, p.y];
}
function keepInView(s) {
  var x = S[s][3], y = S[s][4];
  if (x < view.x + R || x > view.x + view.w - R) view.x = x - view.w / 2;
  if (y < view.y + R || y > view.y + view.h - R) view.y = y - view.h / 2;
  applyView();
}

function cellOf(s) { return $("s" + s); }
function focusSector(s) {
  if (!valid(s)) return false;
  var old = cellOf(current);
  if (old) old.setAttribute("tabindex", "-1");
  current = s;
  var el = cellOf(s);
  el.setAttribute("tabindex", "0");
  keepInView(s);
  el.focus();
  show(s);
  return true;
}
function show(s) { $("info").textContent = describe(s); }
function drawRoute(path) {
  var layer = $("route-layer");
  if (!path) { layer.innerHTML = ""; return; }
  var pts = path.map(function (s) { return f(S[s][3]) + "," + f(S[s][4]); }).join(" ");
  var a = path[0], b = path[path.length - 1];
  layer.innerHTML = '<polyline id="route" points="' + pts + '"/><circle class="start" cx="' + f(S[a][3]) + '" cy="' +
    f(S[a][4]) + '" r="6"/><circle class="end" cx="' + f(S[b][3]) + '" cy="' + f(S[b][4]) + '" r="6"/>';
}
function showRoute(a, b) {
  var out = $("route-result");
  if (!valid(a) || !valid(b)) {
    drawRoute(null);
    out.textContent = "Sectors are numbered 1 to " + N + ".";
    return null;
  }
  from = a; to = b;
  $("route-from").value = a; $("route-to").value = b;
  var path = route(a, b);
  drawRoute(path);
  if (!path) {
    out.textContent = "No route from sector " + a + " to sector " + b + ": no chain of warps leads there.";
  } else {
    var hops = path.length - 1;
    out.innerHTML = "<strong id=\"hops\">" + hops + (hops === 1 ? " warp" : " warps") + "</strong>: " + esc(path.join(" > "));
  }
  return path;
}
function choose(s, asEnd) {
  if (asEnd && from) { showRoute(from, s); return; }
  from = s; to = 0;
  drawRoute(null);
  $("route-from").value = s; $("route-to").value = "";
  $("route-result").textContent = "From sector " + s + ": shift-click (or Shift+Enter on) another sector.";
  drawRoute([s]);
}
function highlight(index) {
  lit = lit === index ? null : index;
  svg.classList.toggle("lit", lit !== null);
  for (var s = 1; s <= N; ++s) cellOf(s).classList.toggle("lit", lit !== null && S[s][6] === lit);
  var buttons = $("legend").querySelectorAll("button");
  for (var i = 0; i < buttons.length; ++i) {
    buttons[i].setAttribute("aria-pressed", String(lit !== null && data.names[lit] === buttons[i].dataset.name));
  }
}
function find(text) {
  text = text.trim();
  var out = $("find-result");
  if (/^\d+$/.test(text)) {
    var n = Number(text);
    out.textContent = focusSector(n) ? describe(n) : "There is no sector " + text + "; they are numbered 1 to " + N + ".";
    return;
  }
  var want = text.toLowerCase();
  for (var i = 0; i < data.names.length && want; ++i) {
    if (data.names[i].toLowerCase().indexOf(want) >= 0) {
      if (lit !== i) highlight(i);
      var count = 0, first = 0;
      for (var s = 1; s <= N; ++s) if (S[s][6] === i) { count++; first = first || s; }
      out.textContent = data.names[i] + ": " + count + " sectors, the first " + first + ".";
      keepInView(first);
      return;
    }
  }
  out.textContent = text ? "No sector or nebula called '" + text + "'." : "Type a sector number or part of a nebula's name.";
}
function panels() {
  var fig = data.figures;
  var rows = [["Dead ends", fig.deadEnds], ["Mean distance from sector 1", fig.meanDistance + " warps"],
    ["Largest distance from sector 1", fig.farthestDistance + " warps (sector " + fig.farthestSector + ")"],
    ["Unreachable from sector 1", fig.unreachable], ["Choke sectors", data.chokeSectors.length],
    ["Choke warps", data.chokeWarps.length], ["Largest cut", data.largestCut + " sectors"]];
  $("figures").innerHTML = rows.map(function (r) { return "<dt>" + esc(r[0]) + "</dt><dd>" + esc(r[1]) + "</dd>"; }).join("");
  $("choke-list").innerHTML = chokePoints().slice(0, 40).map(function (c) {
    var s = c.kind === "sector" ? c.sector : c.from;
    return '<button type="button" data-s="' + s + '">' + (c.kind === "sector" ? "Sector " + c.sector : "Warp " + c.from + " - " + c.to) +
      " cuts off " + c.cut + "</button>";
  }).join("");
  $("marks").innerHTML = MARKS.map(function (m) {
    return '<div><span class="swatch" style="border:2px solid;border-color:inherit" aria-hidden="true"></span>' + esc(m[1]) + "</div>";
  }).join("");
  var marks = $("marks").children;
  var colours = ["#1f5fd0", "#c0202a", "#d08a00", "#188a3a", "#7a2ea0"];
  for (var i = 0; i < marks.length; ++i) marks[i].style.borderColor = colours[i];
  $("legend").innerHTML = "<div>Nebulae (" + data.legend.length + ")</div>" + data.legend.map(function (name, i) {
    return '<button type="button" aria-pressed="false" data-name="' + esc(name) + '"><span class="swatch" aria-hidden="true" style="background:' +
      data.legendColours[i] + '"></span>' + esc(name) + "</button>";
  }).join("");
}
function fromHash() {
  var h = decodeURIComponent(location.hash.slice(1)), m;
  if ((m = /^route=(\d+)-(\d+)$/.exec(h))) showRoute(Number(m[1]), Number(m[2]));
  else if ((m = /^sector=(\d+)$/.exec(h))) { if (focusSector(Number(m[1]))) choose(Number(m[1]), false); }
}

function listen() {
  var down = null, dragged = false;
  svg.addEventListener("pointerdown", function (ev) { down = [ev.clientX, ev.clientY, view.x, view.y]; dragged = false; });
  svg.addEventListener("pointermove", function (ev) {
    if (down && ev.buttons) {
      var dx = ev.clientX - down[0], dy = ev.clientY - down[1];
      if (Math.abs(dx) + Math.abs(dy) > 4) dragged = true;
      if (dragged) {
        var scale = view.w / svg.getBoundingClientRect().width;
        view.x = down[2] - dx * scale; view.y = down[3] - dy * scale; applyView();
      }
    }
    var cell = ev.target.closest && ev.target.closest(".cell");
    if (cell) show(Number(cell.dataset.s));
  });
  window.addEventListener("pointerup", function () { down = null; });
  svg.addEventListener("click", function (ev) {
    if (dragged) { dragged = false; return; }
    var cell = ev.target.closest(".cell");
    if (!cell) return;
    var s = Number(cell.dataset.s);
    focusSector(s);
    choose(s, ev.shiftKey);
  });
  svg.addEventListener("wheel", function (ev) {
    ev.preventDefault();
    var p = toMap(ev);
    zoom(ev.deltaY > 0 ? 1.2 : 1 / 1.2, p[0], p[1]);
  }, { passive: false });
  svg.addEventListener("focusin", function (ev) {
    var cell = ev.target.closest(".cell");
    if (cell) show(Number(cell.dataset.s));
  });
  svg.addEventListener("keydown", function (ev) {
    var e = S[current], k = ev.key, step = { ArrowRight: [0, 1], ArrowLeft: [0, -1], ArrowDown: [1, 0], ArrowUp: [-1, 0] }[k];
    if (step && ev.shiftKey) { pan(step[1] * 0.2, step[0] * 0.2); }
    else if (step) { var next = byCell[(e[1] + step[0]) + "," + (e[2] + step[1])]; if (next) focusSector(next); }
    else if (k === "+" || k === "=") zoom(1 / 1.25);
    else if (k === "-" || k === "_") zoom(1.25);
    else if (k === "0") reset();
    else if (k === "Home") focusSector(1);
    else if (k === "Enter" || k === " ") choose(current, ev.shiftKey);
    else return;
    ev.preventDefault();
  });
  $("route-form").addEventListener("submit", function (ev) {
    ev.preventDefault();
    showRoute(Number($("route-from").value.trim() || NaN), Number($("route-to").value.trim() || NaN));
  });
  $("route-clear").addEventListener("click", function () {
    from = to = 0; drawRoute(null); $("route-from").value = ""; $("route-to").value = "";
    $("route-result").textContent = "Click a sector, then shift-click another.";
  });
  $("find-form").addEventListener("submit", function (ev) { ev.preventDefault(); find($("find").value); });
  $("legend").addEventListener("click", function (ev) {
    var b = ev.target.closest("button");
    if (b) highlight(data.names.indexOf(b.dataset.name));
  });
  $("choke-list").addEventListener("click", function (ev) {
    var b = ev.target.closest("button");
    if (b) focusSector(Number(b.dataset.s));
  });
  $("show-chokes").addEventListener("change", function (ev) { svg.classList.toggle("no-chokes", !ev.target.checked); });
  window.addEventListener("hashchange", fromHash);
}

draw();
applyView();
panels();
listen();
window.quorvex = {
  sector: function (n) { return valid(n) ? { cell: S[n][0], nebula: nebulaOf(n), warps: warpsOf(n) } : null; },
  route: route,
  chokePoints: chokePoints,
  showRoute: showRoute,
  readyAt: 0
};
fromHash();
window.quorvex.readyAt = performance.now();
document.documentElement.dataset.ready = "true";
})();
)js";
}

}  // namespace quorvex
