// The baseline of the local_call benchmark: announces its origin like the local
// runtime and answers every POST with the same small "state" answer.
import http from 'node:http';

const answer = Buffer.from(JSON.stringify({
  result: {
    workspaceId: 'b2721c91-23b0-41ce-9843-dc5a9c902386',
    name: '내 보관함',
    timeZone: 'Asia/Seoul',
    todayDate: '2026-01-01',
    dataRevision: 0,
  },
}));

const server = http.createServer((request, response) => {
  request.resume();
  request.on('end', () => {
    response.writeHead(200, {
      'Content-Type': 'application/json; charset=utf-8',
      'Content-Length': answer.length,
    });
    response.end(answer);
  });
});
server.listen({ host: '127.0.0.1', port: 0 }, () => {
  process.stdout.write(`${JSON.stringify({ origin: `http://127.0.0.1:${server.address().port}` })}\n`);
});
process.stdin.resume();
process.stdin.on('end', () => process.exit(0));
