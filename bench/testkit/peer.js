// The same schema through json-schema-faker: COUNT records with a fixed seed, rendered as JSON;
// prints one JSON line like synth_bench (best of five runs).
const fs = require("fs");
const { JSONSchemaFaker } = require("json-schema-faker");
const [schemaPath, countText] = process.argv.slice(2);
const schema = JSON.parse(fs.readFileSync(schemaPath, "utf8"));
const count = Number(countText);
let seed = 1;
JSONSchemaFaker.option({ random: () => { seed = (seed * 16807) % 2147483647; return (seed - 1) / 2147483646; },
                         alwaysFakeOptionals: false });
let best = Infinity, bytes = 0;
for (let run = 0; run < 5; run++) {
  const start = process.hrtime.bigint();
  const records = [];
  for (let i = 0; i < count; i++) records.push(JSONSchemaFaker.generate(schema));
  const out = JSON.stringify(records, null, 2);
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  best = Math.min(best, seconds);
  bytes = out.length;
}
console.log(JSON.stringify({ records: count, seconds: best, records_per_second: Math.round(count / best), bytes,
                             peak_rss_kb: Math.round(process.resourceUsage().maxRSS) }));
