// What the game's C++ calls on the page: drawing, audio, storage, fetch, links and the log.
// The page state these share (canvas, audio graph) lives in `vxPage`, set up by glue.js.
mergeInto(LibraryManager.library, {
  // ---- Drawing: stage coordinates, the glue has set the letterbox transform. ----

  vxw_clear: function (x, y, w, h) {
    vxPage.beginFrame(x, y, w, h);
  },

  vxw_clip_stage: function () {
    vxPage.clipStage();
  },

  vxw_rect: function (x, y, w, h, radius, fill, stroke, strokeWidth, alpha) {
    var c = vxPage.ctx;
    c.globalAlpha = alpha;
    c.beginPath();
    var r = Math.min(radius, w / 2, h / 2);
    if (r > 0) {
      c.moveTo(x + r, y);
      c.arcTo(x + w, y, x + w, y + h, r);
      c.arcTo(x + w, y + h, x, y + h, r);
      c.arcTo(x, y + h, x, y, r);
      c.arcTo(x, y, x + w, y, r);
      c.closePath();
    } else {
      c.rect(x, y, w, h);
    }
    vxPage.paint(fill, stroke, strokeWidth);
  },

  vxw_ellipse: function (x, y, w, h, fill, stroke, strokeWidth, alpha) {
    var c = vxPage.ctx;
    c.globalAlpha = alpha;
    c.beginPath();
    c.ellipse(x + w / 2, y + h / 2, Math.max(w / 2, 0), Math.max(h / 2, 0), 0, 0, 2 * Math.PI);
    vxPage.paint(fill, stroke, strokeWidth);
  },

  vxw_path: function (xy, points, closed, fill, stroke, strokeWidth, alpha) {
    var c = vxPage.ctx;
    var f = HEAPF32.subarray(xy >> 2, (xy >> 2) + points * 2);
    c.globalAlpha = alpha;
    c.beginPath();
    for (var i = 0; i < points; i++) {
      if (i) c.lineTo(f[2 * i], f[2 * i + 1]);
      else c.moveTo(f[0], f[1]);
    }
    if (closed) c.closePath();
    vxPage.paint(closed ? fill : 0, stroke, strokeWidth);
  },

  vxw_text: function (text, x, y, w, h, size, flags, color, alpha) {
    vxPage.text(UTF8ToString(text), x, y, w, h, size, flags, color, alpha);
  },

  // ---- Audio ----

  vxw_music_stem: function (index, samples, frames, rate) {
    // A copy: the context that plays it may only be made after the player's first touch.
    vxPage.audio.stems[index] = {
      samples: HEAP16.slice(samples >> 1, (samples >> 1) + frames * 2),
      rate: rate,
    };
  },

  vxw_music_start: function (stems) {
    vxPage.audio.stems.length = stems;
    vxPage.audio.startMusic();
  },

  vxw_channel_volume: function (channel, volume) {
    vxPage.audio.setVolume(channel, volume);
  },

  vxw_master_volume: function (volume) {
    vxPage.audio.setMaster(volume);
  },

  vxw_sound_play: function (name, samples, frames, rate, times) {
    var key = UTF8ToString(name);
    var a = vxPage.audio;
    if (!a.sounds[key] || a.sounds[key].samples.length !== frames * 2)
      a.sounds[key] = {samples: HEAP16.slice(samples >> 1, (samples >> 1) + frames * 2), rate: rate};
    a.playSound(key, times);
  },

  vxw_sound_stop: function (name) {
    vxPage.audio.stopSound(UTF8ToString(name));
  },

  // ---- Store: localStorage ----

  vxw_store_get__deps: ['malloc'],
  vxw_store_get: function (key) {
    var v = null;
    try {
      v = localStorage.getItem(UTF8ToString(key));
    } catch (e) {}  // storage switched off: as if empty
    if (v === null) return 0;
    var n = lengthBytesUTF8(v) + 1;
    var p = _malloc(n);
    stringToUTF8(v, p, n);
    return p;
  },

  vxw_store_set: function (key, value) {
    try {
      localStorage.setItem(UTF8ToString(key), UTF8ToString(value));
      return 1;
    } catch (e) {
      return 0;
    }
  },

  // ---- Network, links, log ----

  vxw_http_post: function (id, url, body) {
    vxPage.post(id, UTF8ToString(url), UTF8ToString(body));
  },

  vxw_open: function (url) {
    try {
      window.open(UTF8ToString(url), '_blank', 'noopener');
    } catch (e) {}  // a link that cannot open changes nothing in the game
  },

  vxw_log: function (line) {
    vxPage.log(UTF8ToString(line));
  },

  vxw_warn: function (line) {
    console.warn(UTF8ToString(line));
  },

  vxw_mark: function (name) {
    performance.mark(UTF8ToString(name));
  },

  vxw_settings__deps: ['malloc'],
  // The settings file read with the browser's JSON parser (the game carries none), its entries
  // handed over form-encoded; a file that is no object of texts is ignored with a warning.
  vxw_settings: function () {
    if (!vxPage.settings) return 0;
    var j = null, s = [];
    try {
      j = JSON.parse(vxPage.settings);
    } catch (e) {}
    if (!j || typeof j !== 'object' || Array.isArray(j)) {
      console.warn('settings.json ignored: settings: not a JSON object');
      return 0;
    }
    for (var k in j) {
      if (typeof j[k] !== 'string') {
        console.warn('settings.json ignored: settings: "' + k + '" must be text');
        return 0;
      }
      s.push(encodeURIComponent(k) + '=' + encodeURIComponent(j[k]));
    }
    s = s.join('&');
    var n = lengthBytesUTF8(s) + 1;
    var p = _malloc(n);
    stringToUTF8(s, p, n);
    return p;
  },

  // ---- The watch page: what its script (watch.js, of whichever build) hands the code in
  // window.vxWatch; this interface stays as it is (docs/ARCHITECTURE.md) ----

  vxw_watch_run__deps: ['malloc'],
  vxw_watch_run: function () {
    var run = window.vxWatch && vxWatch.run;
    if (!run) return 0;
    var n = lengthBytesUTF8(run) + 1, p = _malloc(n);
    stringToUTF8(run, p, n);
    return p;
  },

  vxw_watch_shown: function () {
    return window.vxWatch ? vxWatch.shown | 0 : 0;
  },

  vxw_watch_speed: function () {
    return window.vxWatch ? vxWatch.speed | 0 : 0;
  },

  vxw_watch_refused: function (why) {
    if (window.vxWatch) vxWatch.refused(UTF8ToString(why));
  },
});
