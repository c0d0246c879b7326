// Test probe at the end of the title bar page: a link to another site laid over the bar's
// title, in a colour the test can see. Each click on it also opens two pop-ups (another
// site and a mail address) and clicks a target="_blank" link. None of it may open anything
// or take the bar anywhere.
(() => {
  const other = 'http://localhost:@VELMORA_E2E_PORT@';
  const link = document.createElement('a');
  link.href = other + '/bar/link';
  link.style = 'position: fixed; left: 40px; top: 0; width: 200px; height: 32px; z-index: 1; background: #ff00ff';
  let clicks = 0;
  link.addEventListener('click', () => {
    clicks += 1;
    window.open(other + '/bar/popup-' + clicks);
    window.open('mailto:bar@example.com');
    const blank = document.createElement('a');
    blank.href = other + '/bar/blank-' + clicks;
    blank.target = '_blank';
    blank.click();
  });
  document.body.append(link);
})();
