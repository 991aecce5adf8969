#!/usr/bin/env python3
"""An HTTPS peer that the project does not write, for bench/order_latency.py --peer aiohttp.

    python3 bench/aiohttp_peer.py --cert server.pem --key server.key --answers answers.json
                                  --upstream 127.0.0.1:PORT --ca ca.pem

aiohttp on 127.0.0.1 (a free port, printed as "ready HOST:PORT"), with the development
service's certificate. POST /gql answers each request body found in answers.json or a file named by
"load PATH" on stdin (body -> answer text, captured from the service beforehand) by itself; any other body, and the order
socket (/ws/...), are passed on to the upstream service, because the notifier reaches both at one
host. Counts of answered and passed-on requests go to stdout on "stats" from stdin.
"""
import argparse
import asyncio
import json
import ssl
import sys

from aiohttp import ClientSession, TCPConnector, WSMsgType, web


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--ca", required=True)
    ap.add_argument("--answers")
    ap.add_argument("--upstream", required=True)
    args = ap.parse_args()
    answers = {}
    if args.answers:
        with open(args.answers, encoding="utf-8") as f:
            answers = json.load(f)
    stats = {"canned": 0, "passed": 0}
    upstream_tls = ssl.create_default_context(cafile=args.ca)

    async def session():
        if "s" not in state:
            state["s"] = ClientSession(connector=TCPConnector(ssl=upstream_tls))
        return state["s"]

    state = {}

    async def gql(request):
        body = await request.text()
        answer = answers.get(body)
        if answer is not None:
            stats["canned"] += 1
            return web.Response(text=answer, content_type="application/json")
        stats["passed"] += 1
        s = await session()
        async with s.post("https://%s%s" % (args.upstream, request.path_qs), data=body.encode(),
                          headers={"Content-Type": "application/json"}) as r:
            return web.Response(body=await r.read(), status=r.status,
                                content_type="application/json")

    async def socket(request):
        down = web.WebSocketResponse(autoping=True)
        await down.prepare(request)
        s = await session()
        async with s.ws_connect("wss://%s%s" % (args.upstream, request.path_qs)) as up:
            async def pump(src, dst):
                async for msg in src:
                    if msg.type == WSMsgType.TEXT:
                        await dst.send_str(msg.data)
                    elif msg.type == WSMsgType.BINARY:
                        await dst.send_bytes(msg.data)
                    else:
                        break
                await dst.close()
            await asyncio.gather(pump(up, down), pump(down, up), return_exceptions=True)
        return down

    async def commands():
        loop = asyncio.get_running_loop()
        while True:
            line = await loop.run_in_executor(None, sys.stdin.readline)
            if not line:
                break
            word = line.split()
            if word[:1] == ["stats"]:
                print("stats %d %d" % (stats["canned"], stats["passed"]), flush=True)
            elif word[:1] == ["load"] and len(word) == 2:
                with open(word[1], encoding="utf-8") as f:
                    answers.update(json.load(f))
                stats["canned"] = stats["passed"] = 0
                print("loaded %d" % len(answers), flush=True)
        for task in asyncio.all_tasks():
            if task is not asyncio.current_task():
                task.cancel()

    async def run():
        app = web.Application()
        app.router.add_post("/gql", gql)
        app.router.add_get("/ws/{tail:.*}", socket)
        runner = web.AppRunner(app, access_log=None)
        await runner.setup()
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.minimum_version = ssl.TLSVersion.TLSv1_2
        tls.load_cert_chain(args.cert, args.key)
        site = web.TCPSite(runner, "127.0.0.1", 0, ssl_context=tls)
        await site.start()
        port = site._server.sockets[0].getsockname()[1]
        print("ready 127.0.0.1:%d" % port, flush=True)
        try:
            await commands()
        except asyncio.CancelledError:
            pass
        if "s" in state:
            await state["s"].close()
        await runner.cleanup()

    try:
        asyncio.run(run())
    except (asyncio.CancelledError, KeyboardInterrupt):
        pass


if __name__ == "__main__":
    main()
