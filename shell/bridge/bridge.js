// The page's end of the bridge: window.__QUILLORY_BRIDGE__, installed before any page script.
// Runs after qwebchannel.js in the page's own world. Messages are described in Protocol.h.
(function () {
  'use strict';
  if (window.__QUILLORY_BRIDGE__ || typeof qt === 'undefined' || !qt.webChannelTransport) return;

  var MAX_MESSAGE_BYTES = 8 * 1024 * 1024; // as the shell's limit (Protocol.h)
  var nextId = 1;
  var pending = new Map();
  var handlers = new Map(); // listener id → { event, handler }
  var host = null;
  var queue = [];

  // A reply the shell had ready comes back as the channel's answer to the post itself.
  function onPosted(reply) {
    if (reply) onMessage(reply);
  }

  function post(text) {
    if (host) host.post(text, onPosted);
    else queue.push(text);
  }

  function onMessage(text) {
    var message;
    try {
      message = JSON.parse(text);
    } catch (e) {
      console.error('[quillory-bridge] unreadable message from the shell', e);
      return;
    }
    if (message.kind === 'reply') {
      var call = pending.get(message.id);
      if (!call) return;
      pending.delete(message.id);
      if (message.ok) call.resolve(message.value === undefined ? null : message.value);
      else call.reject(message.error);
    } else if (message.kind === 'event') {
      handlers.forEach(function (entry) {
        if (entry.event !== message.event) return;
        try {
          entry.handler({ event: message.event, payload: message.payload });
        } catch (e) {
          console.error('[quillory-bridge] listener for ' + message.event + ' failed', e);
        }
      });
    } else if (message.kind === 'error') {
      console.error('[quillory-bridge] ' + message.error);
    }
  }

  new QWebChannel(qt.webChannelTransport, function (channel) {
    host = channel.objects.quilloryHost;
    host.message.connect(onMessage);
    queue.splice(0).forEach(function (text) {
      host.post(text, onPosted);
    });
  });

  function invoke(name, args) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      var text;
      try {
        text = JSON.stringify({ id: id, name: name, args: args === undefined ? {} : args });
      } catch (e) {
        reject('invalid args for command `' + name + '`: ' + e);
        return;
      }
      // The shell refuses larger messages unread, so it could not answer this call.
      if (
        text.length > MAX_MESSAGE_BYTES / 3 &&
        new TextEncoder().encode(text).length > MAX_MESSAGE_BYTES
      ) {
        reject('message too large for command `' + name + '`');
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      post(text);
    });
  }

  function listen(event, handler) {
    return invoke('event.listen', { event: event }).then(function (listenerId) {
      handlers.set(listenerId, { event: event, handler: handler });
      return function unlisten() {
        if (handlers.delete(listenerId)) {
          invoke('event.unlisten', { listener: listenerId }).catch(function () {});
        }
      };
    });
  }

  var bridge = Object.freeze({
    invoke: invoke,
    emit: function (event, payload) {
      return invoke('event.emit', {
        event: event,
        payload: payload === undefined ? null : payload,
      }).then(function () {});
    },
    emitTo: function (label, event, payload) {
      return invoke('event.emit_to', {
        label: label,
        event: event,
        payload: payload === undefined ? null : payload,
      }).then(function () {});
    },
    listen: listen,
  });
  Object.defineProperty(window, '__QUILLORY_BRIDGE__', { value: bridge, enumerable: false });

  // Links that would open a new window, or clicks with Ctrl or Shift, go to the default browser.
  var OPENER_SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];
  document.addEventListener(
    'click',
    function (event) {
      var target = event.target;
      var link = target && target.closest ? target.closest('a[href]') : null;
      if (!link) return;
      var newWindow =
        event.button === 0 && !event.metaKey && !event.altKey && link.target === '_blank';
      if (!newWindow && !event.ctrlKey && !event.shiftKey) return;
      var url;
      try {
        url = new URL(link.href, document.baseURI);
      } catch {
        return;
      }
      if (OPENER_SCHEMES.indexOf(url.protocol) < 0) return;
      event.preventDefault();
      event.stopPropagation();
      invoke('opener.open_url', { url: url.href }).catch(function (error) {
        console.error('[quillory-bridge] could not open ' + url.origin, error);
      });
    },
    true,
  );
})();
