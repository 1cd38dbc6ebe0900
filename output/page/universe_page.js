(function () {
"use strict";
var data = JSON.parse(document.getElementById("universe-data").textContent);
// A sector: [cell, column, row, nebula, warps, walls, edges].
var S = data.sectors, N = S.length - 1, R = data.radius, H = Math.sqrt(3) * R;
var NEB = data.nebulae;
var NS = "http://www.w3.org/2000/svg";
// The corners bounding the side of a cell that faces direction 1..6.
var SIDES = [null, [1, 2], [0, 1], [5, 0], [4, 5], [3, 4], [2, 3]];
// Corner k of a hexagon at k * 60 degrees from the row direction, its sine
// and cosine from the square root alone, as the picture works them out.
var HALF = Math.sqrt(3) / 2, ACROSS = [0, 1, 1, 0, -1, -1], DOWN = [1, 0.5, -0.5, -1, -0.5, 0.5];
function offsets(r) {
  var out = [];
  for (var k = 0; k < 6; ++k) out.push([r * (ACROSS[k] * HALF), r * DOWN[k]]);
  return out;
}
var CORNERS = offsets(R), MARK_CORNERS = offsets(R * data.markScale);
// Each cell's centre, as the picture places it: even columns half a cell on.
var CX = [0], CY = [0];
for (var i = 1; i <= N; ++i) {
  var cx = S[i][1], cy = S[i][2];
  CX.push(data.left + H / 2 + (cy - 1) * H + (cx % 2 === 0 ? H / 2 : 0));
  CY.push(data.top + R + (cx - 1) * 1.5 * R);
}
// Labels are this many map units tall; below READABLE pixels they are hard to read.
var LABEL = 9, READABLE = 11;
var svg = document.getElementById("map");
var byCell = {};
var chokeCut = {};
var from = 0, to = 0, current = 1, picked = 0, lit = null;
data.chokeSectors.forEach(function (c) { chokeCut[c[0]] = c[1]; });
function $(id) { return document.getElementById(id); }
function esc(t) { return String(t).replace(/[&<>"']/g, function (c) { return "&#" + c.charCodeAt(0) + ";"; }); }
function corner(s, k, offs) { return [CX[s] + offs[k][0], CY[s] + offs[k][1]]; }
function f(v) { return v.toFixed(1); }
function hexPoints(s, offs) {
  var p = [];
  for (var k = 0; k < 6; ++k) { var c = corner(s, k, offs); p.push(f(c[0]) + "," + f(c[1])); }
  return p.join(" ");
}
function valid(n) { return typeof n === "number" && n === Math.floor(n) && n >= 1 && n <= N; }
function warpsOf(s) { return S[s][4].filter(function (t) { return t > 0; }); }
function nebulaOf(s) { return S[s][3] < 0 ? null : NEB[S[s][3]][0]; }
function fillOf(s) { return S[s][3] < 0 ? data.emptyFill : NEB[S[s][3]][1]; }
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
    var s = queue[head], w = S[s][4];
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

// Each nebula's size, first sector, extent and the cell its name stands on:
// the one of its cells nearest their middle.
var nebulae = NEB.map(function (n, i) {
  var sx = 0, sy = 0, count = 0, first = 0, lo = Infinity, hi = -Infinity;
  for (var s = 1; s <= N; ++s) {
    if (S[s][3] !== i) continue;
    sx += CX[s]; sy += CY[s]; ++count; first = first || s;
    lo = Math.min(lo, CX[s]); hi = Math.max(hi, CX[s]);
  }
  var mx = sx / count, my = sy / count, at = first, best = Infinity;
  for (s = 1; s <= N; ++s) {
    if (S[s][3] !== i) continue;
    var d = (CX[s] - mx) * (CX[s] - mx) + (CY[s] - my) * (CY[s] - my);
    if (d < best) { best = d; at = s; }
  }
  return { name: n[0], fill: n[1], empire: n[2] === 1, count: count, first: first, at: at, span: hi - lo + H, width: 0 };
});

// The map, drawn as one piece of markup.
function draw() {
  var cells = [], walls = [], edges = [], marks = [], chokes = [], axes = [], names = [];
  for (var s = 1; s <= N; ++s) {
    var e = S[s];
    byCell[e[1] + "," + e[2]] = s;
    cells.push('<g class="cell" id="s' + s + '" data-s="' + s + '" tabindex="-1" role="button" aria-label="' +
      esc(describe(s)) + '"><polygon class="hex" fill="' + fillOf(s) + '" points="' + hexPoints(s, CORNERS) +
      '"/><text class="label" x="' + f(CX[s]) + '" y="' + f(CY[s] + 3) + '">' + s + "</text></g>");
    for (var d = 1; d <= 6; ++d) {
      var into = (e[5] >> d & 1) ? walls : (e[6] >> d & 1) ? edges : null;
      if (!into) continue;
      var p = corner(s, SIDES[d][0], CORNERS), q = corner(s, SIDES[d][1], CORNERS);
      into.push("M" + f(p[0]) + " " + f(p[1]) + "L" + f(q[0]) + " " + f(q[1]));
    }
  }
  function mark(s, cls) { if (valid(s)) marks.push('<polygon class="mark ' + cls + '" points="' + hexPoints(s, MARK_CORNERS) + '"/>'); }
  for (s = 1; s <= data.federationSpace; ++s) mark(s, "fedspace");
  mark(header.ferrengi, "ferrengi"); mark(header.federation, "federation");
  mark(header.southwest, "southwest"); mark(header.northeast, "northeast");
  data.chokeWarps.forEach(function (c) {
    chokes.push('<line class="choke-warp" x1="' + f(CX[c[0]]) + '" y1="' + f(CY[c[0]]) + '" x2="' +
      f(CX[c[1]]) + '" y2="' + f(CY[c[1]]) + '"/>');
  });
  data.chokeSectors.forEach(function (c) {
    chokes.push('<circle class="choke-sector" cx="' + f(CX[c[0]]) + '" cy="' + f(CY[c[0]] - 9) + '" r="3"/>');
  });
  for (var y = 1; y <= 25; ++y) {
    var x = f(CX[byCell["1," + y]] + H / 4), letter = String.fromCharCode(64 + y);
    axes.push('<text class="axis row" x="' + x + '" y="' + f(data.axisTop) + '">' + letter + "</text>");
    axes.push('<text class="axis row" x="' + x + '" y="' + f(data.axisBottom) + '">' + letter + "</text>");
  }
  for (x = 1; x <= 40; ++x) {
    axes.push('<text class="axis column" x="' + f(data.axisLeft) + '" y="' + f(CY[byCell[x + ",1"]] + 4) + '">' + x + "</text>");
  }
  nebulae.forEach(function (n, i) {
    names.push('<text id="n' + i + '" x="' + f(CX[n.at]) + '" y="' + f(CY[n.at]) + '" dy="0.35em" visibility="hidden">' +
      esc(n.name) + "</text>");
  });
  svg.innerHTML = '<g id="view"><g id="cells">' + cells.join("") + '</g><g id="marks-layer">' + marks.join("") +
    '</g><path id="walls" d="' + walls.join("") + '"/><path id="border" d="' + edges.join("") + '"/><g id="chokes">' +
    chokes.join("") + '</g><g id="nebula-names" aria-hidden="true" font-size="100">' + names.join("") +
    '</g><g id="route-layer"></g><g id="axes" aria-hidden="true">' + axes.join("") + "</g></g>";
  // Each name's width at a font size of one map unit, measured once.
  nebulae.forEach(function (n, i) { n.width = $("n" + i).getComputedTextLength() / 100; });
  $("s1").setAttribute("tabindex", "0");
}

// The view: the part of the map shown, its top left corner and width in map
// units; its height follows from the map's box.
var full = { w: data.width, h: data.height }, view = { x: 0, y: 0, w: data.width }, printing = false;
function box() { var r = svg.getBoundingClientRect(); return { w: r.width || 1, h: r.height || 1 }; }
function scale() { return box().w / view.w; }
function viewHeight() { var b = box(); return view.w * b.h / b.w; }
function fitAll() {
  var b = box(), w = Math.max(full.w, full.h * b.w / b.h);
  return { x: (full.w - w) / 2, y: 0, w: w };
}
// Where the map opens: as wide as the box when the labels can be read so,
// else at the scale where they can, around sector 1.
function opening() {
  var b = box();
  if (b.w / full.w * LABEL >= READABLE) return { x: 0, y: 0, w: full.w };
  var w = b.w * LABEL / READABLE;
  return { x: CX[1] - w / 2, y: CY[1] - w * b.h / b.w / 3, w: w };
}
function applyView() {
  if (printing) {
    svg.setAttribute("viewBox", "0 0 " + f(full.w) + " " + f(full.h));
  } else {
    svg.setAttribute("viewBox", [view.x, view.y, view.w, viewHeight()].map(f).join(" "));
  }
  placeNames();
  remember();
}
function zoom(factor, cx, cy) {
  var most = fitAll().w * 1.2;
  var w = Math.min(most, Math.max(full.w / 12, view.w * factor));
  var k = w / view.w;
  if (cx === undefined) { cx = view.x + view.w / 2; cy = view.y + viewHeight() / 2; }
  view.x = cx - (cx - view.x) * k; view.y = cy - (cy - view.y) * k; view.w = w;
  applyView();
}
function pan(dx, dy) { view.x += dx * view.w; view.y += dy * viewHeight(); applyView(); }
function reset() { view = fitAll(); applyView(); }
function toMap(x, y) {
  var m = svg.getScreenCTM();
  if (!m) return [0, 0];
  var p = svg.createSVGPoint(); p.x = x; p.y = y;
  p = p.matrixTransform(m.inverse());
  return [p.x, p.y];
}
function keepInView(s) {
  var x = CX[s], y = CY[s], h = viewHeight();
  if (x < view.x + R || x > view.x + view.w - R) view.x = x - view.w / 2;
  if (y < view.y + R || y > view.y + h - R) view.y = y - h / 2;
  applyView();
}

// The nebulae's names, each on its middle cell, at a size that reads at the
// current zoom; the largest nebulae first, a name left out where it would
// overlap one already placed, run far past its nebula or off the map.
function placeNames() {
  var group = $("nebula-names");
  if (!group) return;
  // 12 pixels on screen; on paper, where the whole map fits a sheet, a little
  // larger than the sector numbers.
  var k = printing ? 1.2 : scale(), size = 12 / k;
  group.setAttribute("font-size", size.toFixed(2));
  group.setAttribute("stroke-width", (3 / k).toFixed(2));
  var placed = [], order = nebulae.map(function (n, i) { return i; });
  order.sort(function (a, b) { return nebulae[b].count - nebulae[a].count || a - b; });
  order.forEach(function (i) {
    var n = nebulae[i], w = n.width * size, h = size * 1.2, x = CX[n.at], y = CY[n.at];
    var rect = [x - w / 2, y - h / 2, x + w / 2, y + h / 2];
    var fits = w <= n.span + 2 * H && rect[0] >= 0 && rect[2] <= full.w && placed.every(function (o) {
      return rect[2] < o[0] || rect[0] > o[2] || rect[3] < o[1] || rect[1] > o[3];
    });
    if (lit !== null) fits = i === lit;
    if (fits) placed.push(rect);
    var text = $("n" + i);
    text.setAttribute("visibility", fits ? "visible" : "hidden");
    text.classList.toggle("lit", i === lit);
  });
}

// The address keeps what is shown: the route or the sector, and the view.
var remembering = null;
function remember() {
  if (remembering !== null || printing) return;
  remembering = setTimeout(function () {
    remembering = null;
    var parts = [];
    if (from && to) parts.push("route=" + from + "-" + to);
    else if (picked) parts.push("sector=" + picked);
    var h = viewHeight();
    parts.push("view=" + [view.x + view.w / 2, view.y + h / 2].map(function (v) { return v.toFixed(0); }).join(",") +
      "," + scale().toFixed(2));
    try { history.replaceState(null, "", "#" + parts.join("&")); } catch (e) { /* a page where the address cannot change */ }
  }, 250);
}

// On a phone the panels stand below the map: what they choose brings the
// map back into sight.
function mapInSight() {
  var r = $("mapbox").getBoundingClientRect();
  if (r.bottom < 60 || r.top > innerHeight - 60) $("mapbox").scrollIntoView({ block: "start" });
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
  el.focus({ preventScroll: true });
  pick(s);
  return true;
}
// The sector panel shows s and offers routes from and to it.
function pick(s) {
  picked = s;
  show(s);
  $("sector-actions").hidden = false;
  $("route-from-here").setAttribute("aria-label", "Route from sector " + s);
  $("route-to-here").setAttribute("aria-label", "Route to sector " + s);
}
function show(s) { $("info").textContent = describe(s); }
function drawRoute(path) {
  var layer = $("route-layer");
  if (!path) { layer.innerHTML = ""; return; }
  var pts = path.map(function (s) { return f(CX[s]) + "," + f(CY[s]); }).join(" ");
  var a = path[0], b = path[path.length - 1];
  layer.innerHTML = '<polyline id="route" points="' + pts + '"/><circle class="start" cx="' + f(CX[a]) + '" cy="' +
    f(CY[a]) + '" r="6"/><circle class="end" cx="' + f(CX[b]) + '" cy="' + f(CY[b]) + '" r="6"/>';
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
  remember();
  return path;
}
function choose(s, asEnd) {
  if (asEnd && from) { showRoute(from, s); return; }
  from = s; to = 0;
  $("route-from").value = s; $("route-to").value = "";
  $("route-result").textContent = "From sector " + s + ": shift-click (or Shift+Enter on) another sector, or choose it and \"Route to here\".";
  drawRoute([s]);
  remember();
}
function routeTo(s) {
  if (from) { showRoute(from, s); return; }
  to = s;
  $("route-to").value = s;
  $("route-result").textContent = "To sector " + s + ": choose a start and \"Route from here\".";
}
function routeFrom(s) {
  if (to) showRoute(s, to);
  else choose(s, false);
}
function highlight(index) {
  lit = lit === index ? null : index;
  svg.classList.toggle("lit", lit !== null);
  for (var s = 1; s <= N; ++s) cellOf(s).classList.toggle("lit", lit !== null && S[s][3] === lit);
  var buttons = $("legend").querySelectorAll("button");
  for (var i = 0; i < buttons.length; ++i) {
    buttons[i].setAttribute("aria-pressed", String(lit !== null && Number(buttons[i].dataset.n) === lit));
  }
  if (lit !== null) { keepInView(nebulae[lit].at); mapInSight(); }
  else placeNames();
}
function find(text) {
  text = text.trim();
  var out = $("find-result");
  if (/^\d+$/.test(text)) {
    var n = Number(text);
    out.textContent = focusSector(n) ? describe(n) : "There is no sector " + text + "; they are numbered 1 to " + N + ".";
    if (valid(n)) mapInSight();
    return;
  }
  var want = text.toLowerCase();
  for (var i = 0; i < nebulae.length && want; ++i) {
    if (nebulae[i].name.toLowerCase().indexOf(want) >= 0) {
      if (lit !== i) highlight(i);
      out.textContent = nebulae[i].name + ": " + nebulae[i].count + " sectors, the first " + nebulae[i].first + ".";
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
  var colours = ["#1f5fd0", "#c0202a", "#d08a00", "#188a3a", "#7a2ea0"];
  $("marks").innerHTML = MARKS.map(function (m, i) {
    return '<div><span class="swatch" style="border:2px solid ' + colours[i] + '" aria-hidden="true"></span>' + esc(m[1]) + "</div>";
  }).join("");
  var shown = nebulae.filter(function (n) { return !n.empire; }).length;
  $("legend").innerHTML = "<div>Nebulae (" + shown + "): name, sectors, first sector</div>" + nebulae.map(function (n, i) {
    if (n.empire) return "";
    return '<button type="button" aria-pressed="false" data-n="' + i + '" data-name="' + esc(n.name) +
      '"><span class="swatch" aria-hidden="true" style="background:' + n.fill + '"></span>' + esc(n.name) +
      ' <span class="size">' + n.count + (n.count === 1 ? " sector" : " sectors") + ", from " + n.first + "</span></button>";
  }).join("");
}
function fromHash() {
  var h = decodeURIComponent(location.hash.slice(1)), m, shown = null;
  h.split("&").forEach(function (part) {
    if ((m = /^route=(\d+)-(\d+)$/.exec(part))) { showRoute(Number(m[1]), Number(m[2])); }
    else if ((m = /^sector=(\d+)$/.exec(part))) { if (focusSector(Number(m[1]))) choose(Number(m[1]), false); }
    else if ((m = /^view=(-?\d+),(-?\d+),(\d+(?:\.\d+)?)$/.exec(part)) && Number(m[3]) > 0) shown = m;
  });
  if (shown) {
    var b = box();
    view.w = b.w / Number(shown[3]);
    view.x = Number(shown[1]) - view.w / 2;
    view.y = Number(shown[2]) - viewHeight() / 2;
    applyView();
  }
}

function listen() {
  // Pointers down on the map: one pans, two pinch.
  var pointers = {}, gesture = null, dragged = false;
  function points() { return Object.keys(pointers).map(function (id) { return pointers[id]; }); }
  function begin() {
    var p = points();
    if (p.length === 1) gesture = { x: p[0][0], y: p[0][1], vx: view.x, vy: view.y };
    else if (p.length === 2) {
      gesture = { d: Math.hypot(p[0][0] - p[1][0], p[0][1] - p[1][1]) || 1, vw: view.w, vx: view.x, vy: view.y,
        mid: toMap((p[0][0] + p[1][0]) / 2, (p[0][1] + p[1][1]) / 2) };
    } else gesture = null;
  }
  svg.addEventListener("pointerdown", function (ev) {
    if (ev.pointerType === "mouse" && ev.button !== 0) return;
    pointers[ev.pointerId] = [ev.clientX, ev.clientY];
    dragged = false;
    begin();
  });
  // A mouse press on the map never starts or extends a selection of text.
  svg.addEventListener("mousedown", function (ev) { ev.preventDefault(); });
  window.addEventListener("pointermove", function (ev) {
    if (pointers[ev.pointerId]) {
      pointers[ev.pointerId] = [ev.clientX, ev.clientY];
      var p = points();
      if (gesture && p.length === 2 && gesture.d) {
        var d = Math.hypot(p[0][0] - p[1][0], p[0][1] - p[1][1]) || 1;
        var w = Math.min(fitAll().w * 1.2, Math.max(full.w / 12, gesture.vw * gesture.d / d)), k = w / gesture.vw;
        view.w = w;
        view.x = gesture.mid[0] - (gesture.mid[0] - gesture.vx) * k;
        view.y = gesture.mid[1] - (gesture.mid[1] - gesture.vy) * k;
        dragged = true;
        applyView();
      } else if (gesture && p.length === 1) {
        var dx = p[0][0] - gesture.x, dy = p[0][1] - gesture.y;
        if (Math.abs(dx) + Math.abs(dy) > 6) dragged = true;
        if (dragged) {
          var per = view.w / box().w;
          view.x = gesture.vx - dx * per; view.y = gesture.vy - dy * per; applyView();
        }
      }
    }
    if (ev.pointerType === "mouse" && svg.contains(ev.target)) {
      var cell = ev.target.closest && ev.target.closest(".cell");
      if (cell) show(Number(cell.dataset.s));
    }
  });
  function up(ev) {
    if (!pointers[ev.pointerId]) return;
    delete pointers[ev.pointerId];
    begin();
  }
  window.addEventListener("pointerup", up);
  window.addEventListener("pointercancel", up);
  svg.addEventListener("click", function (ev) {
    if (dragged) { dragged = false; return; }
    var cell = ev.target.closest(".cell");
    if (!cell) return;
    var s = Number(cell.dataset.s);
    focusSector(s);
    // A mouse click starts a route there, a shift-click ends it; a tap only
    // picks the sector, whose panel offers both.
    if (ev.pointerType !== "touch" && ev.pointerType !== "pen") choose(s, ev.shiftKey);
  });
  svg.addEventListener("wheel", function (ev) {
    ev.preventDefault();
    var p = toMap(ev.clientX, ev.clientY);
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
  $("zoom-in").addEventListener("click", function () { zoom(1 / 1.25); });
  $("zoom-out").addEventListener("click", function () { zoom(1.25); });
  $("fit").addEventListener("click", reset);
  $("route-from-here").addEventListener("click", function () { if (picked) routeFrom(picked); });
  $("route-to-here").addEventListener("click", function () { if (picked) routeTo(picked); });
  $("route-form").addEventListener("submit", function (ev) {
    ev.preventDefault();
    showRoute(Number($("route-from").value.trim() || NaN), Number($("route-to").value.trim() || NaN));
  });
  $("route-clear").addEventListener("click", function () {
    from = to = 0; drawRoute(null); $("route-from").value = ""; $("route-to").value = "";
    $("route-result").textContent = "Click a sector, then shift-click another.";
    remember();
  });
  $("find-form").addEventListener("submit", function (ev) { ev.preventDefault(); find($("find").value); });
  $("legend").addEventListener("click", function (ev) {
    var b = ev.target.closest("button");
    if (b) highlight(Number(b.dataset.n));
  });
  $("choke-list").addEventListener("click", function (ev) {
    var b = ev.target.closest("button");
    if (b && focusSector(Number(b.dataset.s))) mapInSight();
  });
  $("show-chokes").addEventListener("change", function (ev) { svg.classList.toggle("no-chokes", !ev.target.checked); });
  window.addEventListener("hashchange", fromHash);
  // Printed, the map is shown whole; on screen again, as it was.
  function printMode(on) { printing = on; applyView(); }
  window.addEventListener("beforeprint", function () { printMode(true); });
  window.addEventListener("afterprint", function () { printMode(false); });
  var print = window.matchMedia && window.matchMedia("print");
  if (print && print.addEventListener) print.addEventListener("change", function (ev) { printMode(ev.matches); });
  window.addEventListener("resize", function () { applyView(); });
}

draw();
view = opening();
applyView();
panels();
listen();
window.quorvex = {
  sector: function (n) { return valid(n) ? { cell: S[n][0], nebula: nebulaOf(n), warps: warpsOf(n) } : null; },
  route: route,
  chokePoints: chokePoints,
  showRoute: showRoute,
  nebulae: function () { return nebulae.map(function (n) { return { name: n.name, fill: n.fill, empire: n.empire, count: n.count, first: n.first }; }); },
  scale: scale,
  readyAt: 0
};
fromHash();
window.quorvex.readyAt = performance.now();
document.documentElement.dataset.ready = "true";
})();
