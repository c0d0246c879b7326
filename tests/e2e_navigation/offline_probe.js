// Test probe at the end of the offline page: everything the page did not come with is
// tried (requests to the application's server, under its own name and another, and the
// permissions a page can ask for). When every request was refused and every permission
// denied, it says so through the bridge by setting the theme to dark (the title bar turns
// dark); then it presses "Try again now". Requests it sends are under /probe/, so the test
// can see on its server that none arrived.
(async () => {
  const target = new URLSearchParams(location.search).get('url');
  if (!target) return;
  const app = new URL(target);
  const other = 'http://localhost:' + app.port;
  const within = (promise) =>
    Promise.race([promise, new Promise((resolve) => setTimeout(() => resolve('timed out'), 10000))]);
  const refused = (promise) => within(promise.then(() => 'answered', () => true));
  const xhr = (url) => new Promise((resolve) => {
    const request = new XMLHttpRequest();
    request.open('GET', url);
    request.onload = () => resolve('answered');
    request.onerror = () => resolve(true);
    request.send();
  });
  const geolocation = () => new Promise((resolve) => navigator.geolocation.getCurrentPosition(
      () => resolve('granted'), (error) => resolve(error.code === error.PERMISSION_DENIED || error.code)));
  // Not granted: the engine itself answers "prompt" for this page's camera, microphone and
  // notification queries, whatever the shell tells it.
  const state = async (name) => (await navigator.permissions.query({ name })).state !== 'granted' || name;
  const attempt = (make) => { try { make(); } catch {} };

  // Sent without waiting for an answer: only the server can tell whether they went out.
  attempt(() => { new Image().src = app.origin + '/probe/img'; });
  attempt(() => { new Image().src = other + '/probe/img-other'; });
  attempt(() => navigator.sendBeacon(app.origin + '/probe/beacon'));
  attempt(() => new WebSocket('ws://' + app.host + '/probe/ws'));
  attempt(() => new EventSource(app.origin + '/probe/events'));
  attempt(() => {
    const frame = document.createElement('iframe');
    frame.src = app.origin + '/probe/frame';
    frame.hidden = true;
    document.body.append(frame);
  });

  const results = await Promise.all([
    refused(fetch(app.origin + '/probe/fetch')),
    refused(fetch(other + '/probe/fetch-other', { mode: 'no-cors' })),
    within(xhr(app.origin + '/probe/xhr')),
    within(geolocation()),
    refused(navigator.mediaDevices.getUserMedia({ audio: true })),
    within(state('camera')),
    within(state('microphone')),
    within(state('notifications')),
    Notification.permission !== 'granted' || 'notifications granted',
  ]);
  if (results.every((result) => result === true)) {
    try { await window.velmoraHost.invoke('set_theme', { theme: 'dark' }); } catch {}
  }
  document.getElementById('retry').click();
})();
