// The watch page's side of the glue: it fetches the ranked run named in the address, hands it
// to the game before the game starts, and drives pause, double speed and the share link. The
// game itself plays the run (platform/web/watch.h); the page takes no touch of the watcher's.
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

  var paused = false, fast = false;
  function speed() {
    if (typeof _vx_watch_speed === 'function') _vx_watch_speed(paused ? 0 : fast ? 2 : 1);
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

  var answer = fetch('ranking/run?id=' + encodeURIComponent(query.get('run') || ''),
                     {cache: 'no-store'}).then(function (r) {
    return r.text().then(function (t) { return {ok: r.ok, form: new URLSearchParams(t)}; });
  });
  vxPage.watch = {
    run: '', shown: 0,
    refused: function (why) { missing(why === 'build' ? words.runOtherBuild : words.runBroken); },
  };
  Module.preRun.push(function () {
    addRunDependency('watch');
    answer.then(function (a) {
      if (!a.ok) return missing(words.runMissing);
      var f = a.form, name = f.get('name');
      vxPage.watch.run = f.get('run') || '';
      vxPage.watch.shown = Number(f.get('shown')) || 0;
      var who = $('who');
      who.textContent = '#' + f.get('rank') + ' ';
      who.appendChild(document.createElement('b')).textContent = name || words.unnamed;
      who.appendChild(document.createTextNode(' ' + f.get('time')));
      removeRunDependency('watch');
    }, function () {
      missing(words.runOffline);
    });
  });
})();
