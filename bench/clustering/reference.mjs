// The reference side of the clustering benchmark: reads the shared input file, clusters it with
// the JS library under the same settings and prints counts and timings as JSON.
import {readFileSync} from 'node:fs';
import Supercluster from 'supercluster';

const file = process.argv[2];
const buf = readFileSync(file);
const view = new DataView(buf.buffer, buf.byteOffset, buf.byteLength);
if (buf.toString('latin1', 0, 4) !== 'BRCL') throw new Error('not a clustering input file');
const numPoints = view.getUint32(4, true);
const numViews = view.getUint32(8, true);
let off = 16;
const features = new Array(numPoints);
for (let i = 0; i < numPoints; i++) {
    const lng = view.getFloat64(off, true);
    const lat = view.getFloat64(off + 8, true);
    off += 16;
    features[i] = {type: 'Feature', properties: null, geometry: {type: 'Point', coordinates: [lng, lat]}};
}
const viewports = [];
for (let i = 0; i < numViews; i++) {
    const v = [];
    for (let j = 0; j < 5; j++) v.push(view.getFloat64(off + 8 * j, true));
    off += 40;
    viewports.push(v); // west, south, east, north, zoom
}

const options = {radius: 60, extent: 256, minZoom: 0, maxZoom: 17, minPoints: 2, nodeSize: 64};
const world = [-180, -90, 180, 90];

let index = new Supercluster(options).load(features); // warm-up
const loadRuns = Number(process.env.LOAD_RUNS || 10);
const loadTimes = [];
for (let r = 0; r < loadRuns; r++) {
    const t0 = process.hrtime.bigint();
    index = new Supercluster(options).load(features);
    loadTimes.push(Number(process.hrtime.bigint() - t0) / 1e6);
}

const zoomCounts = [];
for (let z = 0; z <= 18; z++) zoomCounts.push(index.getClusters(world, z).length);
const viewCounts = viewports.map(v => index.getClusters([v[0], v[1], v[2], v[3]], v[4]).length);

const queryRuns = Number(process.env.QUERY_RUNS || 50);
let sink = 0;
for (const v of viewports) sink += index.getClusters([v[0], v[1], v[2], v[3]], v[4]).length;
const queryTimes = [];
for (let r = 0; r < queryRuns; r++) {
    const t0 = process.hrtime.bigint();
    for (const v of viewports) sink += index.getClusters([v[0], v[1], v[2], v[3]], v[4]).length;
    queryTimes.push(Number(process.hrtime.bigint() - t0) / 1e6);
}

const median = a => [...a].sort((x, y) => x - y)[a.length >> 1];
console.log(JSON.stringify({
    library: 'supercluster ' + JSON.parse(readFileSync(new URL('./node_modules/supercluster/package.json', import.meta.url))).version,
    node: process.version,
    points: numPoints,
    zoomCounts,
    viewCounts,
    loadMs: median(loadTimes),
    queryMs: median(queryTimes),
    sink,
}));
