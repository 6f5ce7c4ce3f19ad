// The web game's service worker: the game plays offline from its cache; the ranking is always
// asked of the network. build.sh names the cache after the build's content, so a new build is
// fetched on the next visit and the old cache is dropped.
'use strict';
const CACHE = 'vexalo-@VERSION@';
const FILES = ['./', @FILES@];

self.addEventListener('install', (event) => {
  event.waitUntil(
      caches.open(CACHE)
          .then((cache) => cache.addAll(FILES.map((f) => new Request(f, {cache: 'reload'}))))
          .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
      caches.keys()
          .then((keys) => Promise.all(
                    keys.filter((k) => k.startsWith('vexalo-') && k !== CACHE)
                        .map((k) => caches.delete(k))))
          .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  // The ranking, anything not ours and anything but GET go straight to the network.
  if (request.method !== 'GET' || url.origin !== self.location.origin ||
      url.pathname.includes('/phpranking/'))
    return;
  if (url.pathname.endsWith('/settings.json')) {
    // An operator may change the settings without a new build: the network first.
    event.respondWith(fetch(request).then((response) => {
      if (response.ok) {
        const copy = response.clone();
        caches.open(CACHE).then((cache) => cache.put(request, copy));
      }
      return response;
    }).catch(() => caches.match(request, {ignoreSearch: true})));
    return;
  }
  event.respondWith(
      caches.match(request, {ignoreSearch: true}).then((hit) => hit || fetch(request)));
});
