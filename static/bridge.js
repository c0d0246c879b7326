;(() => {
  // The host replaces the placeholder with the application origin as a JSON string.
  if (window.location.origin !== __APP_ORIGIN__ || window.velmoraDesktop) return;

  // Never throws and never rejects: a missing host, a refused call or a host error
  // all end as undefined.
  const invoke = (command, args) => {
    const host = window.velmoraHost;
    if (!host || typeof host.invoke !== 'function') return undefined;
    try {
      const call = args === undefined ? host.invoke(command) : host.invoke(command, args);
      return Promise.resolve(call).catch(() => undefined);
    } catch {
      return Promise.resolve(undefined);
    }
  };

  // A hard-edged two-colour badge: the shell draws the disc itself at each size the
  // window's icon is shown at, in the image's commonest colour, and takes from the image
  // only the label, the pixels of the other colour. Hard edges leave exactly two colours
  // to tell apart.
  const drawBadge = (count) => {
    const size = Math.round(16 * (window.devicePixelRatio || 1));
    const canvas = document.createElement('canvas');
    canvas.width = size;
    canvas.height = size;
    const ctx = canvas.getContext('2d');
    if (!ctx) return '';
    const label = count > 99 ? '99+' : String(count);
    ctx.fillStyle = '#ff3b30';
    ctx.beginPath();
    ctx.arc(size / 2, size / 2, size / 2, 0, Math.PI * 2);
    ctx.fill();
    const scale = label.length > 2 ? 0.46 : label.length === 2 ? 0.58 : 0.66;
    ctx.fillStyle = '#ffffff';
    ctx.font = `600 ${Math.round(size * scale)}px "Segoe UI", sans-serif`;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillText(label, size / 2, size / 2 + size * 0.04);
    const image = ctx.getImageData(0, 0, size, size);
    const px = image.data;
    for (let i = 0; i < px.length; i += 4) {
      if (px[i + 3] < 128) {
        px[i + 3] = 0;
        continue;
      }
      const text = px[i + 1] > 150;
      px[i] = 255;
      px[i + 1] = text ? 255 : 0x3b;
      px[i + 2] = text ? 255 : 0x30;
      px[i + 3] = 255;
    }
    ctx.putImageData(image, 0, 0);
    return canvas.toDataURL('image/png');
  };

  const showWindow = () => invoke('show_window');
  window.velmoraShowWindow = showWindow;
  window.velmoraDesktop = {
    setBadge(count) {
      const total = Number.isFinite(count) ? Math.max(0, Math.floor(count)) : 0;
      const image = total > 0 ? drawBadge(total) : '';
      invoke('set_badge', { count: total, image });
    },
    setInCall: (isInCall) => invoke('set_in_call', { isInCall: isInCall === true }),
    getAutostart: () => invoke('get_autostart'),
    setAutostart: (enabled) => invoke('set_autostart', { enabled: enabled === true }),
  };

  // A page that has not chosen dark leaves the title bar to follow the desktop ('system':
  // neither 'dark' nor 'light'); leaving dark is a choice of light.
  let theme = '';
  const sendTheme = () => {
    const root = document.documentElement;
    const dark = root && root.classList.contains('dark');
    const next = dark ? 'dark' : theme === 'dark' || theme === 'light' ? 'light' : 'system';
    if (next === theme) return;
    theme = next;
    invoke('set_theme', { theme });
  };
  // The root element exists when the script runs at document start; watching it again
  // once the document is parsed covers a host that injects the script earlier.
  const observer = new MutationObserver(sendTheme);
  const watch = () => {
    const root = document.documentElement;
    if (root) observer.observe(root, { attributes: true, attributeFilter: ['class'] });
  };
  watch();
  document.addEventListener('DOMContentLoaded', () => {
    watch();
    sendTheme();
  });

  const pageFocus = window.focus.bind(window);
  window.focus = () => {
    showWindow();
    pageFocus();
  };
})();
