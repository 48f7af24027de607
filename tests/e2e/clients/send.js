// Sends a shop's order to the server with Node's http module.
//
// Usage: node send.js chunked|length PORT ENVELOPE_FILE REPLY_FILE
//
// "chunked" writes the body without a Content-Length, so Node sends it
// chunked; "length" announces it. The envelope file holds the text a shop
// puts after "validator3=" (not yet encoded). Prints the reply's status
// code; the reply body goes to REPLY_FILE as it came.
'use strict';
const fs = require('fs');
const http = require('http');

const [mode, port, envelopeFile, replyFile] = process.argv.slice(2);
const envelope = fs.readFileSync(envelopeFile, 'latin1');
const body = Buffer.from('validator3=' + encodeURIComponent(envelope));
const headers = {'Content-Type': 'application/x-www-form-urlencoded'};
if (mode === 'length') headers['Content-Length'] = body.length;

const request = http.request(
    {host: '127.0.0.1', port: Number(port), path: '/getJSON', method: 'POST',
     headers, timeout: 30000},
    (reply) => {
      const parts = [];
      reply.on('data', (part) => parts.push(part));
      reply.on('end', () => {
        fs.writeFileSync(replyFile, Buffer.concat(parts));
        console.log(reply.statusCode);
      });
    });
request.on('timeout', () => request.destroy(new Error('timeout')));
request.on('error', (e) => {
  console.error(e.message);
  process.exit(1);
});
// Two writes, as a shop streaming its order would.
const half = Math.floor(body.length / 2);
request.write(body.subarray(0, half));
request.end(body.subarray(half));
