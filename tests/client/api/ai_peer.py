#!/usr/bin/env python3
"""A loopback HTTPS peer for the AI chat-completion call, on a free port.

It serves TLS (1.2 at least) with --cert/--key and prints "port N" once it listens. Each request
is printed as one JSON line before it is answered:

    {"method": ..., "path": ..., "headers": [[name, value], ...], "body": text}

with the headers in the order they arrived. --answer says how every request is answered:

    json          200 with a chat-completion answer as JSON
    text          200 with a body that is no JSON
    unauthorized  401 with a JSON error body
    close         the connection closes without an answer
    silent        no answer: the connection stays open until the caller closes it
    redirect      302 to another host, with an empty body
    declared      200 declaring (Content-Length) and sending 1 MB of "["
    endless       200 without a length, chunks of "[" until the caller goes (at most 64 MB)
    deep          200 with 1 MB of nested arrays, "[" then "]", well-formed JSON
    quoted        200 with a JSON object whose text member holds 5000 "["

The peer ends when the process that started it is gone.
"""
import argparse
import http.server
import json
import os
import ssl
import sys
import threading
import time

ANSWERS = {
    "json": (200, "application/json",
             json.dumps({"id": "chatcmpl-1", "object": "chat.completion",
                         "choices": [{"index": 0, "finish_reason": "stop",
                                      "message": {"role": "assistant",
                                                  "content": "Two tables."}}]})),
    "text": (200, "text/plain", "Not JSON at all"),
    "deep": (200, "application/json", "[" * 500000 + "]" * 500000),
    "quoted": (200, "application/json", json.dumps({"content": "[" * 5000})),
    "unauthorized": (401, "application/json",
                     json.dumps({"error": {"message": "Incorrect API key provided.",
                                           "type": "invalid_request_error",
                                           "code": "invalid_api_key"}})),
}


def redirect(handler) -> None:
    handler.send_response(302)
    handler.send_header("Location", "https://elsewhere.example/v1/chat/completions")
    handler.send_header("Content-Length", "0")
    handler.send_header("Connection", "close")
    handler.end_headers()


def brackets(handler, declared: bool) -> None:
    chunk = b"[" * 65536
    handler.send_response(200)
    handler.send_header("Content-Type", "application/json")
    if declared:
        handler.send_header("Content-Length", str(16 * len(chunk)))
    else:
        handler.send_header("Transfer-Encoding", "chunked")
    handler.send_header("Connection", "close")
    handler.end_headers()
    try:
        for _ in range(16 if declared else 1024):
            if declared:
                handler.wfile.write(chunk)
            else:
                handler.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
        if not declared:
            handler.wfile.write(b"0\r\n\r\n")
    except OSError:
        pass  # the caller went away: what the test wants


STREAMS = {
    "redirect": redirect,
    "declared": lambda handler: brackets(handler, True),
    "endless": lambda handler: brackets(handler, False),
}


def make_handler(answer: str):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_POST(self) -> None:
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length).decode("utf-8", errors="replace")
            print(json.dumps({"method": self.command, "path": self.path,
                              "headers": [[name, value] for name, value in self.headers.items()],
                              "body": body}), flush=True)
            if answer == "close":
                self.close_connection = True
                return
            if answer == "silent":
                self.rfile.read(1)  # returns once the caller has closed the connection
                self.close_connection = True
                return
            if answer in STREAMS:
                STREAMS[answer](self)
                self.close_connection = True
                return
            status, kind, text = ANSWERS[answer]
            data = text.encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(data)
            self.close_connection = True

        def log_message(self, format: str, *args) -> None:
            pass  # standard output carries the request lines only

    return Handler


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address) -> None:
        pass  # refused handshakes and cut connections are what some tests make


def watch_parent(parent: int) -> None:
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--answer", choices=sorted(list(ANSWERS) + list(STREAMS) + ["close", "silent"]), default="json")
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(args.cert, args.key)
    server = Server(("127.0.0.1", 0), make_handler(args.answer))
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    threading.Thread(target=watch_parent, args=(os.getppid(),), daemon=True).start()
    print(f"port {server.server_address[1]}", flush=True)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
