// The notification permission as this document holds it. The web-process module evaluates
// this in the main world of every document before any page script runs.
//
// The grant is given when the web process starts (to the application's origin) and is
// never asked for, so no request ever prompts:
// - Notification.requestPermission() answers at once: "granted" where the document holds the
//   grant, else "denied". (The engine's own answers "denied" to any request made outside a
//   click, even in a document that holds the grant.)
// - navigator.permissions.query({name: 'notifications'}) says this document's own state, as
//   Notification.permission maps onto it ("default" is "prompt"). The engine's own answers
//   with the top-level document's state, so a frame of another site inside the application
//   would read "granted".
(function () {
  'use strict';
  const NotificationCtor = window.Notification;
  if (typeof NotificationCtor !== 'function') return;
  const defineProperty = Object.defineProperty, get = Reflect.get;
  const call = Function.prototype.call.bind(Function.prototype.call);
  const resolved = Promise.resolve.bind(Promise), then = Promise.prototype.then;
  // The engine keeps the document's state in a property it answers when read.
  const state = () => get(NotificationCtor, 'permission');
  const PermissionsCtor = window.Permissions;
  const engineQuery = typeof PermissionsCtor === 'function' ? PermissionsCtor.prototype.query : undefined;

  // Methods of an object literal, so that each function has its standard name.
  const replacements = {
    requestPermission(callback) {
      const answer = state() === 'granted' ? 'granted' : 'denied';
      const done = resolved(answer);
      if (typeof callback === 'function') call(then, done, () => callback(answer));
      return done;
    },
    query(descriptor) {
      // The name is read once: a getter that answers differently on a second read must not
      // get the engine's answer for notifications past the correction.
      const name = descriptor == null ? undefined : descriptor.name;
      if (name !== 'notifications') return call(engineQuery, this, descriptor);
      const permission = state();
      const answer = permission === 'granted' ? 'granted' : permission === 'denied' ? 'denied' : 'prompt';
      return call(then, call(engineQuery, this, { name }), (status) => {
        defineProperty(status, 'state', { get: () => answer, enumerable: true, configurable: true });
        return status;
      });
    },
  };
  const replace = (object, name) => defineProperty(object, name, {
    value: replacements[name], writable: true, enumerable: true, configurable: true,
  });
  replace(NotificationCtor, 'requestPermission');
  if (typeof engineQuery === 'function') replace(PermissionsCtor.prototype, 'query');
})();
