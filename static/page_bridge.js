// `window.velmoraHost` for one document. The web-process module evaluates this in the
// document's main world before any page script runs, so the built-ins it keeps are the
// original ones, and calls the function with `send(id, command, argsJson)`, which answers
// null when the call left, else the reason it did not. Returns `settle(id, resolved, text)`,
// which the module calls with each answer.
(function (send) {
  'use strict';
  const stringify = JSON.stringify, parse = JSON.parse;
  const PromiseCtor = Promise, ErrorCtor = Error, StringCtor = String;
  const pending = Object.create(null);
  let next = 0;
  const host = Object.freeze({
    invoke(command, args) {
      return new PromiseCtor((resolve, reject) => {
        const name = StringCtor(command);
        let text = args === undefined ? 'null' : stringify(args);
        if (text === undefined) text = 'null';
        const id = ++next;
        const refused = send(id, name, text);
        if (refused != null) { reject(new ErrorCtor(refused)); return; }
        pending[id] = [resolve, reject];
      });
    },
  });
  Object.defineProperty(window, 'velmoraHost',
                        { value: host, enumerable: false, configurable: false, writable: false });
  return function settle(id, resolved, text) {
    const entry = pending[id];
    if (entry === undefined) return;
    delete pending[id];
    if (!resolved) { entry[1](new ErrorCtor(text)); return; }
    let value;
    try { value = parse(text); } catch (e) { entry[1](e); return; }
    entry[0](value);
  };
})
