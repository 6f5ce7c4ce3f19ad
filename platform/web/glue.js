// The page side of the web game: the canvas and its letterbox, pointers, the audio graph, the
// ranking's fetch, the name field, the frame loop, the life cycle and the debug hook. The C++
// half is platform/web/host.cpp; what C++ calls lives in library.js and uses `vxPage` below.
var vxPage = (function () {
  'use strict';
  var STAGE_W = 480, STAGE_H = 800;
  var SMALLEST_TEXT = 15;  // stage pixels: the content's smallest text size
  // A text's line height, in ems: the native renderers' font's (tests/text_layout_cases.json).
  var LINE_HEIGHT = 1.164;
  var FONT = '"DejaVu Sans", Arial, sans-serif';
  var BAR = '#120d24';  // the letterbox bars, the page and the theme colour alike
  var canvas = document.getElementById('game');
  var ctx = canvas.getContext('2d', {alpha: false});
  var input = document.getElementById('field');
  // Where the stage sits: CSS pixels of the page, and its scale from stage pixels.
  var view = {key: '', left: 0, top: 0, width: 0, height: 0, dpr: 0, scale: 1, x: 0, y: 0};
  var page = {ctx: ctx, settings: null, lineHeight: LINE_HEIGHT};
  var running = false, dirty = true, whole = true, t0 = -1, lastScene = '';
  // Frames drawn whole and in part since the start: a still scene adds to neither.
  var draws = {whole: 0, partial: 0};

  // Settings come with the game but may be edited on the server; fetched alongside the wasm.
  var settingsLoaded = fetch('settings.json', {cache: 'no-cache'})
      .then(function (r) { return r.ok ? r.text() : null; })
      .catch(function () { return null; })
      .then(function (t) { page.settings = t; });

  // ---- Canvas ----

  // The canvas covers the whole screen; the stage is as large as fits inside the safe area,
  // centred there, and the scene's background goes on to the screen's edges.
  var safe = document.getElementById('safe');
  function fit() {
    var r = canvas.getBoundingClientRect();
    var dpr = window.devicePixelRatio || 1;
    var cs = getComputedStyle(safe);
    var inset = [cs.paddingTop, cs.paddingRight, cs.paddingBottom, cs.paddingLeft].map(parseFloat);
    var key = [r.width, r.height, r.left, r.top, dpr].concat(inset).join(' ');
    if (key === view.key) return false;
    canvas.width = Math.max(1, Math.round(r.width * dpr));
    canvas.height = Math.max(1, Math.round(r.height * dpr));
    var w = Math.max(1, r.width - inset[1] - inset[3]), h = Math.max(1, r.height - inset[0] - inset[2]);
    var scale = Math.min(w / STAGE_W, h / STAGE_H);
    view = {key: key, left: r.left, top: r.top, width: r.width, height: r.height, dpr: dpr,
            scale: scale, x: inset[3] + (w - STAGE_W * scale) / 2,
            y: inset[0] + (h - STAGE_H * scale) / 2};
    if (running) _vx_screen(-view.x / scale, -view.y / scale, r.width / scale, r.height / scale);
    // Sideways, with the game's smallest text under 11 CSS pixels, the game waits to be turned.
    turned = r.width > r.height && scale * SMALLEST_TEXT < 11;
    vxAccess.turn(turned);
    vxAccess.place(view);
    return true;
  }

  var colours = new Map();
  function css(c) {
    var s = colours.get(c);
    if (!s) {
      s = 'rgba(' + (c >>> 24) + ',' + ((c >>> 16) & 255) + ',' + ((c >>> 8) & 255) + ',' +
          (c & 255) / 255 + ')';
      colours.set(c, s);
    }
    return s;
  }

  page.paint = function (fill, stroke, width) {
    if (fill & 255) {
      ctx.fillStyle = css(fill);
      ctx.fill();
    }
    if (stroke & 255 && width > 0) {
      ctx.lineWidth = width;
      ctx.strokeStyle = css(stroke);
      ctx.stroke();
    }
  };

  // A frame is drawn whole, or only inside the part of the stage (x, y, w, h) that changed. The
  // scene's background comes first, drawn over the whole screen; then page.clipStage() keeps the
  // rest inside the stage.
  var saved = 0;
  page.beginFrame = function (x, y, w, h) {
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    var d = view.dpr, k = d * view.scale;
    if (w > 0) {
      // Whole device pixels: what lies outside is left exactly as it was.
      var x0 = Math.floor(d * view.x + k * x), y0 = Math.floor(d * view.y + k * y);
      var x1 = Math.ceil(d * view.x + k * (x + w)), y1 = Math.ceil(d * view.y + k * (y + h));
      ctx.save();
      saved++;
      ctx.beginPath();
      ctx.rect(x0, y0, x1 - x0, y1 - y0);
      ctx.clip();
      draws.partial++;
    } else {
      ctx.fillStyle = BAR;
      ctx.fillRect(0, 0, canvas.width, canvas.height);
      draws.whole++;
    }
    ctx.setTransform(k, 0, 0, k, d * view.x, d * view.y);
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(0, 0, STAGE_W, STAGE_H);
    ctx.lineJoin = 'round';
    ctx.lineCap = 'round';
  };

  page.clipStage = function () {
    ctx.save();
    saved++;
    ctx.beginPath();
    ctx.rect(0, 0, STAGE_W, STAGE_H);
    ctx.clip();
  };

  function endFrame() {
    for (; saved > 0; saved--) ctx.restore();
  }

  // A text broken into lines for a box `width` wide, by the rules the native renderers follow
  // (vx::breakLines; tests/text_layout_cases.json holds the cases both are tested on): one line
  // per '\n'; a line that may wrap breaks greedily at spaces (runs of spaces count as one), and a
  // word wider than the box is cut between whole characters; a line that may not wrap and is too
  // wide (a long name in a ranking row) keeps the whole characters that fit with an ellipsis after
  // them. `measure` gives a line's width.
  var segmenter = typeof Intl !== 'undefined' && Intl.Segmenter ?
      new Intl.Segmenter(undefined, {granularity: 'grapheme'}) : null;
  function characters(text) {
    if (!segmenter) return Array.from(text);
    return Array.from(segmenter.segment(text), function (s) { return s.segment; });
  }
  page.breakLines = function (text, width, wrap, measure) {
    var out = {lines: [], brokenWord: false, ellipsized: false}, limit = width + 0.01;
    if (!text) return out;
    text.split('\n').forEach(function (para) {
      if (!wrap) return out.lines.push(fitLine(para, limit, measure, out));
      var words = para.split(' ').filter(Boolean), line = '';
      words.forEach(function (word) {
        var next = line ? line + ' ' + word : word;
        if (measure(next) <= limit) return void (line = next);
        if (line) out.lines.push(line);
        line = '';
        while (measure(word) > limit) {
          out.brokenWord = true;
          var chars = characters(word), cut = chars[0];
          for (var n = 1; n < chars.length && measure(cut + chars[n]) <= limit; n++) cut += chars[n];
          out.lines.push(cut);
          word = word.slice(cut.length);
          if (!word) break;
        }
        line = word;
      });
      if (line || !words.length) out.lines.push(line);
    });
    return out;
  };
  function fitLine(para, limit, measure, out) {
    if (measure(para) <= limit) return para;
    out.ellipsized = true;
    var chars = characters(para), kept = '\u2026';
    for (var n = 1; n <= chars.length; n++) {
      var candidate = chars.slice(0, n).join('').replace(/ +$/, '') + '\u2026';
      if (measure(candidate) > limit) break;
      kept = candidate;
    }
    return kept;
  }

  // Laid out once per text, font and width.
  var layouts = new Map();
  function measureText(line) { return ctx.measureText(line).width; }
  function layout(text, width, wrap) {
    var key = ctx.font + '|' + width + '|' + wrap + '|' + text;
    var lines = layouts.get(key);
    if (lines) return lines;
    lines = page.breakLines(text, width, wrap, measureText).lines;
    if (layouts.size > 2000) layouts.clear();
    layouts.set(key, lines);
    return lines;
  }

  page.text = function (text, x, y, w, h, size, flags, colour, alpha) {
    var align = (flags >> 1) & 3;  // left, centre, right
    ctx.font = (flags & 1 ? 'bold ' : '') + size + 'px ' + FONT;
    var lines = layout(text, w, (flags & 8) !== 0);
    var lh = size * LINE_HEIGHT;
    var top = flags & 16 ? y + (h - lines.length * lh) / 2 : y;
    ctx.globalAlpha = alpha;
    ctx.fillStyle = css(colour);
    ctx.textAlign = align === 1 ? 'center' : align === 2 ? 'right' : 'left';
    ctx.textBaseline = 'middle';
    var tx = align === 1 ? x + w / 2 : align === 2 ? x + w : x;
    for (var i = 0; i < lines.length; i++) ctx.fillText(lines[i], tx, top + lh * (i + 0.5));
  };

  // Draws what changed since the frame on the canvas (all of it when `whole`).
  function draw() {
    if (_vx_draw(whole ? 1 : 0)) {
      endFrame();
      vxAccess.update(view);
    }
    dirty = whole = false;
    var scene = UTF8ToString(_vx_scene());
    if (scene !== lastScene) {
      // For the start-up benchmark: when each scene was first on screen.
      if (!lastScene) firstFrame();
      performance.mark('vexalo-scene-' + scene);
      lastScene = scene;
      betweenGames();
    }
  }

  // The loading screen goes, and the levels of the likeliest track are fetched (the watch page
  // waits to see the run's).
  function firstFrame() {
    performance.mark('vexalo-first-frame');
    document.body.classList.add('ready');
    if (!Object.keys(levels).length) install();
    else if (!window.vxWatch) fetchLevels(likelyTrack());
  }

  // Once the page has all it fetched, the worker may copy it from the browser's cache.
  // The watch page plays a ranked run and installs nothing.
  var installed = false;
  function install() {
    if (installed || !('serviceWorker' in navigator) || location.protocol === 'file:' ||
        window.vxWatch)
      return;
    installed = true;
    navigator.serviceWorker.register('sw.js').then(function (r) {
      update.registration = r;
    }).catch(function () {});
    navigator.serviceWorker.addEventListener('controllerchange', newWorker);
    navigator.serviceWorker.addEventListener('controllerchange', keepLevels);
  }
  // The levels this page fetched, asked again of the worker now in charge: it keeps them for
  // playing offline (it found them in the browser's cache already, unless that let them go).
  function keepLevels() {
    Object.keys(levels).forEach(function (code) {
      if (levels[code].state === 'in') fetch(levels[code].file).catch(function () {});
    });
  }

  // ---- New versions: looked for when the page shows and when the menu shows, taken only
  // between games (the page loads again), never during one ----

  var update = {registration: null, ready: false};
  var ownCode = document.currentScript && document.currentScript.src;
  // A worker took over: when the newest cache lacks this page's own code, a new version is in.
  function newWorker() {
    if (!ownCode || !window.caches) return;
    caches.keys().then(function (keys) {
      var newest = keys.filter(function (k) { return k.indexOf('vexalo-') === 0; }).pop();
      if (!newest) return true;
      return caches.open(newest).then(function (c) { return c.match(ownCode); });
    }).then(function (hit) {
      if (hit === undefined) {
        update.ready = true;
        betweenGames();
      }
    }, function () {});
  }
  function betweenGames() {
    if (!running || !active || !_vx_between_games()) return;
    if (update.ready) return location.reload();
    if (update.registration) update.registration.update().catch(function () {});
  }

  // What is being fetched fills the loading screen's bar as it comes in: the code (streamed
  // into the compiler), then, should the game wait for them, the levels.
  var loading = document.getElementById('loading');
  function counted(response, total) {
    var bar = document.getElementById('progress'), got = 0;
    if (!response.body || !window.TransformStream) return response.body;
    return response.body.pipeThrough(new TransformStream({
      transform: function (chunk, out) {
        got += chunk.byteLength;
        if (bar && total) bar.style.width = Math.min(100, 8 + 92 * got / total) + '%';
        out.enqueue(chunk);
      },
    }));
  }
  Module.instantiateWasm = function (imports, receive) {
    fetch(wasmBinaryFile, {credentials: 'same-origin'}).then(function (response) {
      if (!response.ok) throw new Error('the code could not be loaded: ' + response.status);
      var body = counted(response, Number(loading.dataset.bytes));
      return WebAssembly.instantiateStreaming(
          new Response(body, {headers: {'Content-Type': 'application/wasm'}}), imports);
    }).then(function (result) {
      receive(result.instance);
    }, function (e) {
      console.error(e);
      abort(e);
    });
    return {};
  };

  // ---- Pointers: every pointer is its own touch point ----

  var down = new Map();  // pointerId -> last stage point
  function stagePoint(e) {
    return [(e.clientX - view.left - view.x) / view.scale, (e.clientY - view.top - view.y) / view.scale];
  }
  function pointer(kind, e) {
    var p = stagePoint(e);
    _vx_pointer(kind, e.pointerId, p[0], p[1]);
    dirty = true;
    return p;
  }
  canvas.addEventListener('pointerdown', function (e) {
    e.preventDefault();
    if (held()) return;
    if (e.pointerType === 'mouse' && e.button !== 0) return;
    if (document.activeElement === input) input.blur();
    audio.unlock();
    try {
      canvas.setPointerCapture(e.pointerId);
    } catch (err) {}
    down.set(e.pointerId, pointer(0, e));
  });
  canvas.addEventListener('pointermove', function (e) {
    if (down.has(e.pointerId)) down.set(e.pointerId, pointer(1, e));
    else if (e.isPrimary) pointer(3, e);  // a hovering mouse or pen moves the pointer too
  });
  function lift(e) {
    if (!down.has(e.pointerId)) return;
    down.delete(e.pointerId);
    pointer(2, e);
    audio.unlock();
  }
  canvas.addEventListener('pointerup', lift);
  // A tap at a stage point by the accessible layer (a control's button pressed), as a finger's.
  var LAYER_FINGER = 9;
  page.tap = function (x, y) {
    if (held() || down.has(LAYER_FINGER)) return;
    audio.unlock();
    _vx_pointer(0, LAYER_FINGER, x, y);
    _vx_pointer(2, LAYER_FINGER, x, y);
    dirty = true;
  };
  // A cancelled finger (the browser took the gesture) ends where it was last seen.
  canvas.addEventListener('pointercancel', lift);
  canvas.addEventListener('contextmenu', function (e) { e.preventDefault(); });
  // Browsers count only some events as the player's gesture that may start sound.
  ['touchstart', 'touchend', 'keydown'].forEach(function (type) {
    window.addEventListener(type, function () { audio.unlock(); }, {passive: true});
  });

  // ---- Audio: four looping stems started at one time, a gain each, a master gain ----

  var audio = {
    context: null, master: null, gains: [], volumes: [], masterVolume: 1,
    stems: [], music: false, sounds: {}, playing: {},
    unlock: function () {
      if (!this.context) {
        var Ctx = window.AudioContext || window.webkitAudioContext;
        // Before the player's first gesture a context would only start suspended (and warn).
        if (!Ctx || (navigator.userActivation && !navigator.userActivation.isActive)) return;
        this.context = new Ctx();
        this.master = this.context.createGain();
        this.master.gain.value = this.masterVolume;
        this.master.connect(this.context.destination);
        if (this.music) this.startStems();
      }
      if (this.context.state === 'suspended' && !document.hidden) this.context.resume();
    },
    buffer: function (pcm) {
      var frames = pcm.samples.length / 2;
      var b = this.context.createBuffer(2, Math.max(frames, 1), pcm.rate);
      var l = b.getChannelData(0), r = b.getChannelData(1), s = pcm.samples;
      for (var i = 0; i < frames; i++) {
        l[i] = s[2 * i] / 32768;
        r[i] = s[2 * i + 1] / 32768;
      }
      return b;
    },
    startMusic: function () {
      this.music = true;
      if (this.context) this.startStems();
    },
    startStems: function () {
      var c = this.context, at = c.currentTime + 0.1;  // all four on the same sample
      for (var i = 0; i < this.stems.length; i++) {
        var src = c.createBufferSource();
        src.buffer = this.buffer(this.stems[i]);
        src.loop = true;
        var g = c.createGain();
        g.gain.value = this.volumes[i] || 0;
        src.connect(g);
        g.connect(this.master);
        src.start(at);
        this.gains[i] = g;
      }
      this.stems = [];  // the buffers hold the music now
    },
    ramp: function (param, v) {
      // A short glide: volume steps 30 times a second during fades and would click otherwise.
      param.setTargetAtTime(v, this.context.currentTime, 0.015);
    },
    setVolume: function (channel, v) {
      this.volumes[channel] = v;
      if (this.gains[channel]) this.ramp(this.gains[channel].gain, v);
    },
    setMaster: function (v) {
      this.masterVolume = v;
      if (this.master) this.ramp(this.master.gain, v);
    },
    playSound: function (name, times) {
      if (!this.context) return;
      var s = this.sounds[name];
      if (!s.buffer) s.buffer = this.buffer(s);
      this.stopSound(name);
      var src = this.context.createBufferSource();
      src.buffer = s.buffer;
      src.connect(this.master);
      src.loop = times > 1;
      src.start();
      if (times > 1) src.stop(this.context.currentTime + s.buffer.duration * times);
      this.playing[name] = src;
    },
    stopSound: function (name) {
      var src = this.playing[name];
      delete this.playing[name];
      if (src) {
        try {
          src.stop();
        } catch (e) {}
      }
    },
  };
  page.audio = audio;

  // ---- Ranking requests ----

  var TIMEOUT_MS = 10000;
  function answer(id, status, text) {
    var n = lengthBytesUTF8(text) + 1, p = _malloc(n);
    stringToUTF8(text, p, n);
    _vx_http_done(id, status, p);
    _free(p);
  }
  page.post = function (id, url, body) {
    // A device that knows it is offline does not try (the run ticket asked for at launch, say).
    if (!navigator.onLine) return void setTimeout(function () { answer(id, 0, ''); }, 0);
    var abort = new AbortController();
    var timer = setTimeout(function () { abort.abort(); }, TIMEOUT_MS);
    fetch(url, {
      method: 'POST',
      headers: {'Content-Type': 'application/x-www-form-urlencoded; charset=UTF-8'},
      body: body,
      cache: 'no-store',
      signal: abort.signal,
    }).then(function (r) {
      return r.text().then(function (t) { return [r.status, t]; });
    }).catch(function () {
      return [0, ''];  // unreachable, refused or timed out: the game treats them alike
    }).then(function (a) {
      clearTimeout(timer);
      answer(id, a[0], a[1]);
    });
  };

  var logLines = [];
  page.log = function (line) {
    logLines.push(line);
    if (logLines.length > 200) logLines.shift();
    console.debug('[vexalo] ' + line);
  };

  // ---- The name field: a real <input> over the game's text field, so phones raise a keyboard ----

  var fieldStyle = '';
  function placeField() {
    var p = _vx_field();
    if (!p) {
      if (fieldStyle) {
        fieldStyle = '';
        input.blur();
        input.style.display = 'none';
      }
      return;
    }
    var f = HEAPF32.subarray(p >> 2, (p >> 2) + 8);  // a fresh view: memory may have grown
    var s = view.scale, rgb = f[5], bits = f[6];
    if (f[7]) input.value = UTF8ToString(_vx_field_text());
    var style = 'display:block;left:' + (view.left + view.x + f[0] * s) + 'px;top:' +
        (view.top + view.y + f[1] * s) + 'px;width:' + f[2] * s + 'px;height:' + f[3] * s +
        'px;font:' + (bits & 4 ? 'bold ' : '') + f[4] * s + 'px ' + FONT + ';color:#' +
        ('00000' + rgb.toString(16)).slice(-6) + ';text-align:' +
        ['left', 'center', 'right'][bits & 3];
    if (style !== fieldStyle) {
      fieldStyle = style;
      input.style.cssText = style;
    }
  }
  // The game's field keeps the whole characters that fit its limit; the <input> shows the same
  // once a composition is over (cutting mid-way would fight the keyboard's IME).
  function copyField(e) {
    ccall('vx_set_field_text', null, ['string'], [input.value]);
    var kept = UTF8ToString(_vx_field_text());
    if (kept !== input.value && !(e && e.isComposing)) input.value = kept;
    dirty = true;
  }
  input.addEventListener('input', copyField);
  input.addEventListener('compositionend', copyField);
  input.addEventListener('keydown', function (e) {
    if (e.key === 'Enter') input.blur();
  });

  // ---- Frame loop and life cycle ----

  function frame(ts) {
    requestAnimationFrame(frame);
    if (t0 < 0) t0 = ts;
    // Game time follows the frame's timestamp: 30 game frames a second at any refresh rate.
    if (fit()) dirty = whole = true;
    if (held()) t0 += ts - (lastTs < 0 ? ts : lastTs);  // the game's time stands still
    lastTs = ts;
    if (!waiting && _vx_step(ts - t0)) dirty = true;
    if (dirty) draw();
    placeField();
  }

  // Each track's levels come apart: the likeliest track's after the first frame, another one's
  // once the player picks it. Should a player leave the start-up scene before their track's are
  // in, the game waits for them, showing the loading bar, and takes no touch.
  var waiting = false, turned = false, lastTs = -1;
  // Whether the game is held now (a touch is looked at before the next frame may have come).
  function held() {
    wait(levelsDue() || turned);
    return waiting;
  }
  function wait(on) {
    if (on === waiting) return;
    waiting = on;
    document.body.classList.toggle('waiting', on && !turned);
    down.clear();
  }
  var levels = {};  // track code -> {file, bytes, state: undefined, 'fetching' or 'in'}
  var listed = ((loading && loading.dataset.levels) || '').split(' ');
  for (var n = 0; n + 2 < listed.length; n += 3)
    levels[listed[n]] = {file: listed[n + 1], bytes: Number(listed[n + 2])};
  // The first of the browser's languages that a track speaks, else English.
  function likelyTrack() {
    var langs = navigator.languages && navigator.languages.length ? navigator.languages :
        [navigator.language || ''];
    for (var k = 0; k < langs.length; k++) {
      var code = String(langs[k]).split('-')[0].toLowerCase();
      if (levels[code]) return code;
    }
    return levels.en ? 'en' : Object.keys(levels)[0];
  }
  function fetchAgain(code) {
    var l = levels[code];
    if (l.state !== 'again') return;
    clearTimeout(l.retry);
    l.state = undefined;
    fetchLevels(code);
  }
  // Whether the game must wait for the levels of the track picked (their fetch starts here).
  function levelsDue() {
    var track = UTF8ToString(_vx_track());
    if (track) fetchLevels(track);
    var due = track !== '' && levels[track] !== undefined && levels[track].state !== 'in';
    // The fetch failed (offline, say) and is tried again: the player is told why they wait.
    var failed = due && levels[track].state === 'again';
    if (failed !== document.body.classList.contains('offline')) {
      var notice = document.getElementById('offline');
      if (failed && notice) notice.textContent = vxAccess.text('levelsOffline', track);
      document.body.classList.toggle('offline', failed);
    }
    return due;
  }
  function fetchLevels(code) {
    var l = levels[code];
    if (!l || l.state) return;
    l.state = 'fetching';
    var bar = document.getElementById('progress');
    if (bar) bar.style.width = '8%';
    fetch(l.file).then(function (r) {
      if (!r.ok) throw new Error(l.file + ': ' + r.status);
      return new Response(counted(r, l.bytes)).arrayBuffer();
    }).then(function (buffer) {
      var bytes = new Uint8Array(buffer), p = _malloc(bytes.length);
      HEAPU8.set(bytes, p);
      _vx_content_later(p, bytes.length);  // may show the menu that waited for it
      _free(p);
      dirty = whole = true;
      l.state = 'in';
      performance.mark('vexalo-levels-' + code);
      if (!performance.getEntriesByName('vexalo-content-later').length)
        performance.mark('vexalo-content-later');
      install();
    }).catch(function (e) {
      l.state = 'again';
      console.warn('the levels could not be loaded, trying again: ' + e);
      l.retry = setTimeout(function () { fetchAgain(code); }, 3000);
    });
  }

  var active = true;
  function lifeCycle(e) {
    var visible = e.type === 'pageshow' || (e.type !== 'pagehide' && !document.hidden);
    if (visible === active || !running) return;
    active = visible;
    _vx_active(visible ? 1 : 0);
    if (visible) betweenGames();
    if (audio.context) {
      if (visible) audio.context.resume();
      else audio.context.suspend();
    }
    dirty = whole = true;
  }
  document.addEventListener('visibilitychange', lifeCycle);
  window.addEventListener('online', function () {
    Object.keys(levels).forEach(fetchAgain);
    if (running) _vx_online();
  });
  window.addEventListener('pagehide', lifeCycle);
  window.addEventListener('pageshow', lifeCycle);

  function stagePair(p) {
    return p ? {x: HEAPF32[p >> 2], y: HEAPF32[(p >> 2) + 1]} : null;
  }
  function call(name, type, path) {
    return running ? ccall(name, type, ['string'], [String(path)]) : 0;
  }
  // Read-only views for the browser tests and for anyone looking into a player's report.
  window.vexalo = {
    ready: function () { return running; },
    scene: function () { return running ? UTF8ToString(_vx_scene()) : ''; },
    frame: function () { return running ? _vx_frame() : 0; },
    vidas: function () { return running ? _vx_vidas() : 0; },
    record: function () { return running ? UTF8ToString(_vx_record()) : ''; },
    stepped: function () { return running ? _vx_stepped() : 0; },
    // True while the game waits for its track's levels, which a player's touch cannot pass.
    waiting: function () {
      if (!running) return false;
      var due = levelsDue();
      wait(due || turned);  // the loading screen, which takes the touches, goes at once
      return due;
    },
    rect: function (path) {
      var p = call('vx_rect', 'number', path);
      if (!p) return null;
      var f = HEAPF32.subarray(p >> 2, (p >> 2) + 4), s = view.scale;
      return {x: view.left + view.x + f[0] * s, y: view.top + view.y + f[1] * s,
              width: f[2] * s, height: f[3] * s};
    },
    // Where a finger touches the element on the page; its position in its parent, in stage
    // units; where a stage point is on the page.
    touchPoint: function (path) {
      var p = stagePair(call('vx_touch_point', 'number', path));
      return p && window.vexalo.point(p.x, p.y);
    },
    at: function (path) { return stagePair(call('vx_at', 'number', path)); },
    point: function (x, y) {
      return {x: view.left + view.x + x * view.scale, y: view.top + view.y + y * view.scale};
    },
    text: function (path) {
      var p = call('vx_text', 'number', path);
      return p ? UTF8ToString(p) : null;
    },
    clipFrame: function (path) { return call('vx_clip_frame', 'number', path); },
    draws: function () { return {whole: draws.whole, partial: draws.partial}; },
    // The frame drawn again whole, as after a resize (for the benchmark).
    redraw: function () {
      whole = true;
      draw();
    },
    log: function () { return logLines.slice(); },
  };

  Module.preRun = [function () {
    performance.mark('vexalo-wasm-ready');
    addRunDependency('settings');
    settingsLoaded.then(function () { removeRunDependency('settings'); });
  }];
  Module.postRun = [function () {
    performance.mark('vexalo-launched');
    running = true;
    view.key = '';
    fit();
    draw();
    requestAnimationFrame(frame);
  }];
  Module.onAbort = function () {
    document.body.classList.add('failed');
  };

  return page;
})();
