// The web game's service worker: the game plays offline from its cache; the ranking is always
// asked of the network. build.sh names the cache after the build's content. The page is asked of
// the network first (its cached copy when the network does not answer soon), so a new build
// starts on the next visit; a page of the build before, still open, keeps finding its own files
// in that build's cache, which stays until the build after.
'use strict';
const CACHE = 'vexalo-@VERSION@';
const FILES = [@FILES@];
const LEVELS = [@LEVELS@];  // each track's levels: kept once the page has fetched them
const PAGE = './';
const JS = '@JS@';  // the code the page of this build loads

// The page registers this worker once it has drawn its first frame, so everything it needs is in
// the browser's HTTP cache by then: the cache is filled from there, not from the network. The
// code's files never change under their names; the page may be older than this worker (a new
// build), which shows as it naming other code, and is then fetched anew.
async function fill(cache) {
  await Promise.all(FILES.map(async (file) => {
    const response = await fetch(file, {cache: 'force-cache'});
    if (!response.ok) throw new Error(`${file}: ${response.status}`);
    await cache.put(file, response);
  }));
  // Only the levels of the tracks played here, which are in the browser's cache: never another
  // track's from the network.
  await Promise.all(LEVELS.map(async (file) => {
    const response = await fetch(file, {cache: 'only-if-cached', mode: 'same-origin'}).catch(() => null);
    if (response && response.ok) await cache.put(file, response);
  }));
  let page = await fetch(PAGE, {cache: 'force-cache'});
  if (!page.ok || !(await page.clone().text()).includes(JS)) page = await fetch(PAGE, {cache: 'no-cache'});
  if (!page.ok) throw new Error(`the page: ${page.status}`);
  await cache.put(PAGE, page);
}

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then(fill).then(() => self.skipWaiting()));
});

// Caches are listed in the order they were made: this build's and the one made before it stay.
self.addEventListener('activate', (event) => {
  event.waitUntil(
      caches.keys()
          .then((keys) => {
            const old = keys.filter((k) => k.startsWith('vexalo-') && k !== CACHE);
            return Promise.all(old.slice(0, -1).map((k) => caches.delete(k)));
          })
          .then(() => self.clients.claim()));
});

const PAGE_WAIT_MS = 3000;
function pageFromNetwork(request) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the page is slow to come')), PAGE_WAIT_MS);
    fetch(request.url, {cache: 'no-cache', credentials: 'same-origin'}).then((response) => {
      clearTimeout(timer);
      if (response.ok) resolve(response);
      else reject(new Error(`the page: ${response.status}`));
    }, (e) => {
      clearTimeout(timer);
      reject(e);
    });
  });
}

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
  // The game's page, with or without index.html or a query, is the cached page.
  const page = url.pathname === new URL(PAGE, self.location).pathname ||
      url.pathname.endsWith('/index.html');
  if (page) {
    event.respondWith(pageFromNetwork(request).catch(
        () => caches.open(CACHE).then((cache) => cache.match(PAGE)).then((hit) => hit || fetch(request))));
    return;
  }
  // A file's name says its build: whichever cache holds it has its bytes. A track's levels that
  // came from the network are kept for playing offline.
  const levels = LEVELS.some((file) => url.pathname === new URL(file, self.location).pathname);
  event.respondWith(caches.match(request, {ignoreSearch: true}).then((hit) => hit || fetch(request).then((response) => {
    if (!levels || !response.ok) return response;
    const copy = response.clone();
    return caches.open(CACHE).then((cache) => cache.put(request, copy)).then(() => response, () => response);
  })));
});
