// The watch page's own script: it fetches the ranked run named in the address, loads the code of
// the build that recorded it (this build's, or an earlier build's kept by the server), hands it
// the run through window.vxWatch, and drives pause, double speed and the share link. That code
// plays the run (platform/web/watch.h); the page takes no touch of the watcher's. What the page
// and the code of any build share is fixed (docs/ARCHITECTURE.md, "The watch page and the code
// of a build"): vxWatch, the page's elements and watch-code.json.
(function () {
  'use strict';
  var query = new URLSearchParams(location.search);
  // The page's words in every language, from the content's texts (build.sh writes them in): the
  // one asked for, else the first of the browser's languages the game speaks, else English.
  var all = JSON.parse(document.getElementById('words').textContent);
  var asked = [query.get('lang') || ''].concat(navigator.languages || [navigator.language || '']);
  var code = 'en';
  for (var k = asked.length - 1; k >= 0; k--) {
    var c = String(asked[k]).split('-')[0].toLowerCase();
    if (all[c]) code = c;
  }
  var words = all[code];
  document.documentElement.lang = words.lang;
  document.title = words.watchTitle;
  var $ = function (id) { return document.getElementById(id); };
  var pauseButton = $('pause'), fastButton = $('fast'), share = $('share');
  pauseButton.textContent = words.pause;
  share.textContent = words.share;
  $('back').textContent = words.seeRanking;
  $('back').href = 'ranking?lang=' + code;
  share.href = location.href;

  function missing(text) {
    $('why').textContent = text;
    document.body.classList.add('missing');
  }

  // What the page hands the code: the run, how many of its events to show, the speed (0 paused,
  // 1 the pace it was played at, 2 twice as fast; read every frame); what the code hands back:
  // refused(why) when it cannot play the run.
  window.vxWatch = {
    run: '', shown: 0, speed: 1,
    refused: function (why) { missing(why === 'build' ? words.runOtherBuild : words.runBroken); },
  };

  var paused = false, fast = false;
  function speed() {
    vxWatch.speed = paused ? 0 : fast ? 2 : 1;
    pauseButton.textContent = paused ? words.resume : words.pause;
    pauseButton.setAttribute('aria-pressed', String(paused));
    fastButton.setAttribute('aria-pressed', String(fast));
  }
  pauseButton.addEventListener('click', function () {
    paused = !paused;
    speed();
  });
  fastButton.addEventListener('click', function () {
    fast = !fast;
    speed();
  });
  share.addEventListener('click', function (e) {
    if (navigator.share) {
      e.preventDefault();
      navigator.share({title: document.title, url: location.href}).catch(function () {});
    } else if (navigator.clipboard) {
      e.preventDefault();
      navigator.clipboard.writeText(location.href).then(function () {
        share.textContent = words.copied;
      }, function () {});
    }
  });

  // The code of the run's build: this build's, named by the page, or an earlier build's, named
  // by its watch-code.json under `files` (its files never change: the browser may keep them).
  // Null when that build's files are gone or unreadable (retired meanwhile).
  var loading = $('loading');
  function codeOf(files) {
    if (files === '') {
      var d = loading.dataset;
      return Promise.resolve({code: d.code, wasm: d.wasm, bytes: d.bytes, levels: d.levels});
    }
    return fetch(files + 'watch-code.json').then(function (r) {
      return r.ok ? r.json().catch(function () { return null; }) : null;
    }).then(function (c) {
      if (!c || typeof c.code !== 'string' || !Array.isArray(c.levels)) return null;
      return {code: files + c.code, wasm: files + c.wasm, bytes: String(c.bytes),
              levels: c.levels.map(function (l) { return [l[0], files + l[1], l[2]].join(' '); })
                          .join(' ')};
    });
  }
  // The code reads the loading screen's data (its wasm's size, its levels) as it starts; its
  // wasm is asked for at once, beside its script.
  function start(code) {
    loading.dataset.bytes = code.bytes;
    loading.dataset.levels = code.levels;
    var wasm = document.createElement('link');
    wasm.rel = 'preload';
    wasm.as = 'fetch';
    wasm.type = 'application/wasm';
    wasm.crossOrigin = 'anonymous';
    wasm.href = code.wasm;
    document.head.appendChild(wasm);
    var script = document.createElement('script');
    script.src = code.code;
    script.onerror = function () { missing(words.runOffline); };
    document.body.appendChild(script);
  }

  // The run, asked for in the form the server's Link header preloads it (the number without
  // leading zeros); its answer says "no-cache", so it is never taken stale from a cache.
  var id = query.get('run') || '';
  if (/^\d+$/.test(id)) id = id.replace(/^0+(?=\d)/, '');
  fetch('ranking/run?id=' + encodeURIComponent(id))
      .then(function (r) {
        return r.text().then(function (t) { return {ok: r.ok, form: new URLSearchParams(t)}; });
      })
      .then(function (a) {
        if (!a.ok) return missing(words.runMissing);
        var f = a.form, name = f.get('name');
        // No code that can play it is kept (a build retired since).
        if (!f.has('files')) return missing(words.runOtherBuild);
        vxWatch.run = f.get('run') || '';
        vxWatch.shown = Number(f.get('shown')) || 0;
        var who = $('who');
        who.textContent = '#' + f.get('rank') + ' ';
        who.appendChild(document.createElement('b')).textContent = name || words.unnamed;
        who.appendChild(document.createTextNode(' ' + f.get('time')));
        return codeOf(f.get('files')).then(function (code) {
          if (!code) return missing(words.runOtherBuild);
          start(code);
        });
      })
      .catch(function () { missing(words.runOffline); });
})();
