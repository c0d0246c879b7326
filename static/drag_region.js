;(() => {
  // Elements marked with the drag-region attribute act as the window's caption: pressing
  // the primary button directly on one and moving moves the window, a double press toggles
  // maximise. A click sequence toggles once, at its second press: its later presses (a
  // triple click) neither toggle again nor start a move. The move starts only once the
  // pointer moves, so that the window manager's move grab never swallows the second press
  // of a double press.
  const marked = (target) => target instanceof Element && target.hasAttribute('data-velmora-drag-region');
  const invoke = (command) => {
    const host = window.velmoraHost;
    if (host && typeof host.invoke === 'function') Promise.resolve(host.invoke(command)).catch(() => {});
  };
  let pressed = null;
  document.addEventListener('mousedown', (event) => {
    pressed = null;
    if (event.button !== 0 || !marked(event.target)) return;
    if (event.detail === 2) {
      invoke('internal_toggle_maximize');
    } else if (event.detail < 2) {
      pressed = { x: event.screenX, y: event.screenY };
    }
  });
  document.addEventListener('mousemove', (event) => {
    if (!pressed) return;
    if ((event.buttons & 1) === 0) {
      pressed = null;
      return;
    }
    if (Math.abs(event.screenX - pressed.x) + Math.abs(event.screenY - pressed.y) < 3) return;
    pressed = null;
    invoke('start_dragging');
  });
  document.addEventListener('mouseup', () => { pressed = null; });
})();
