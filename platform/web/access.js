// The accessible layer over the canvas: every text and control of the shown frame as a DOM node
// placed where it is drawn (texts as text, controls as buttons), in reading order, named in the
// track's language, for screen readers and the keyboard; a polite live region for what the game
// says aloud; the "turn your phone" screen. The C++ half (platform/web/access.cpp) describes the
// frame; glue.js calls update() after a frame is drawn, place() when the stage moves.
var vxAccess = (function () {
  'use strict';
  var layer = document.getElementById('access');
  var live = document.getElementById('said');
  var turnScreen = document.getElementById('turn');
  var nodes = new Map();  // "b12", "t40", "t40.1" -> its DOM node
  var shownLines = [], shownNodes = [];  // the description applied, and the node of each line
  var said = '0', lang = '', view = null, turned = false;

  function make(control) {
    var el = document.createElement(control ? 'button' : 'div');
    if (control) {
      el.type = 'button';
      el.addEventListener('click', function () {
        vxPage.tap(el.vxTouch[0], el.vxTouch[1]);
      });
    } else {
      el.tabIndex = -1;  // focus may be put on it (a new scene's first text), never by Tab
    }
    var name = document.createElement('span');
    el.appendChild(name);
    return el;
  }

  // Only a node that moved is touched: the rest cost the page nothing.
  function position(el) {
    var b = el.vxBox, s = view.scale;
    var css = 'left:' + (view.left + view.x + b[0] * s) + 'px;top:' +
        (view.top + view.y + b[1] * s) + 'px;width:' + b[2] * s + 'px;height:' + b[3] * s + 'px';
    if (css !== el.vxCss) el.style.cssText = el.vxCss = css;
  }

  function fill(el, f) {
    el.vxBox = [f[2] / 10, f[3] / 10, f[4] / 10, f[5] / 10];
    el.vxTouch = [f[6] / 10, f[7] / 10];
    el.vxSize = f[8] / 10;
    if (el.firstChild.textContent !== f[9]) el.firstChild.textContent = f[9];
    position(el);
  }

  // Whether each line is of the node the shown line is of ("t\t40\t...").
  function sameNodes(lines) {
    for (var i = 1; i < lines.length; i++) {
      var a = lines[i], b = shownLines[i];
      if (a === b) continue;
      var end = a.indexOf('\t', 2);
      if (a.slice(0, end + 1) !== b.slice(0, end + 1)) return false;
    }
    return true;
  }

  // The description's lines, when the frame's changed: DOM nodes made, renamed, moved or gone,
  // kept in reading order; focus that was on a node that went moves to the new first node.
  function apply(description) {
    var lines = description.split('\n');
    lines.pop();  // each line ends in one
    var head = lines[0].split('\t');
    if (head[0] !== lang) {
      lang = head[0];
      document.documentElement.lang = lang || 'en';
      document.getElementById('field').setAttribute('aria-label', text('nameField'));
      if (turned) turn(true);
    }
    if (head[1] !== said) {
      said = head[1];
      live.textContent = head[2];
    }
    // The same nodes as before, some moved or renamed (a clip animating): only those are touched.
    if (lines.length === shownLines.length && sameNodes(lines)) {
      for (var c = 1; c < lines.length; c++)
        if (lines[c] !== shownLines[c]) fill(shownNodes[c], lines[c].split('\t'));
      shownLines = lines;
      return;
    }
    var order = [], seen = new Map(), hadFocus = layer.contains(document.activeElement);
    shownNodes = [null];
    for (var i = 1; i < lines.length; i++) {
      var f = lines[i].split('\t');
      var id = f[0] + f[1], n = seen.get(id) || 0;
      seen.set(id, n + 1);
      var key = n ? id + '.' + n : id;
      var el = nodes.get(key);
      if (!el) nodes.set(key, el = make(f[0] === 'b'));
      fill(el, f);
      order.push(el);
      shownNodes.push(el);
    }
    shownLines = lines;
    var keep = new Set(order);
    nodes.forEach(function (el, key) {
      if (keep.has(el)) return;
      nodes.delete(key);
      el.remove();
    });
    for (var k = 0; k < order.length; k++)
      if (layer.children[k] !== order[k]) layer.insertBefore(order[k], layer.children[k] || null);
    if (hadFocus && !layer.contains(document.activeElement) && order.length)
      order[0].focus({preventScroll: true});
  }

  // A text of the content's texts.json, in the language given, else the track's (before one is
  // picked, the browser's).
  function text(key, given) {
    var language = given || lang || navigator.language || '';
    return UTF8ToString(ccall('vx_page_text', 'number', ['string', 'string'], [key, language]));
  }

  // The phone held sideways, the stage too small to read: a screen saying to turn it, in the
  // track's language.
  function turn(on) {
    turned = on;
    document.body.classList.toggle('turned', on);
    if (on) turnScreen.textContent = text('turnPhone');
  }

  return {
    update: function (v) {
      view = v;
      var p = _vx_access();
      if (p) apply(UTF8ToString(p));
    },
    place: function (v) {
      view = v;
      nodes.forEach(position);
    },
    turn: turn,
    text: text,
    apply: apply,  // a description as _vx_access gives it (for the benchmark)
    // For the browser tests and a player's report: the layer's nodes as the page has them.
    nodes: function () {
      return Array.from(layer.children, function (el) {
        return {control: el.tagName === 'BUTTON', name: el.textContent, size: el.vxSize * view.scale};
      });
    },
  };
})();
