// A stand-in for the maps script, served from a loopback server: it draws a recognisable
// "satellite" picture, records every camera move and clicks, and behaves as the mode asks:
// ok, throw (the map cannot be made), silent (no first tiles), authFailure (key refused after ready),
// cameraThrows (moving the map fails).
(function () {
  var mode = '%MODE%';
  var src = document.currentScript ? document.currentScript.src : '';
  var params = new URL(src).searchParams;
  window.__loader = src;
  console.log('loaded from ' + src);
  window.__cameras = [];
  window.__clicks = [];
  document.addEventListener('mousedown', function (e) { window.__clicks.push([e.clientX, e.clientY]); });

  function paint(el, o) {
    el.style.background = 'rgb(30, 140, 60)';
    el.style.color = 'white';
    el.style.font = '14px sans-serif';
    el.textContent = 'satellite ' + o.center.lat.toFixed(4) + ', ' + o.center.lng.toFixed(4) + ' z' + o.zoom;
  }
  function SatelliteMap(el, options) {
    if (mode === 'throw') throw new Error('map refused');
    this.el = el;
    this.options = options;
    window.__options = options;
    paint(el, options);
  }
  SatelliteMap.prototype.moveCamera = function (camera) {
    if (mode === 'cameraThrows') throw new Error('camera refused');
    window.__cameras.push(camera);
    this.options.center = camera.center;
    this.options.zoom = camera.zoom;
    paint(this.el, this.options);
  };
  window.google = {maps: {Map: SatelliteMap, event: {addListenerOnce: function (target, name, handler) {
    if (name !== 'tilesloaded') return;
    window.__fireTiles = handler;
    if (mode !== 'silent') setTimeout(handler, 0);
  }}}};
  window[params.get('callback')]();
  if (mode === 'authFailure') setTimeout(function () { window.gm_authFailure(); }, 100);
})();
