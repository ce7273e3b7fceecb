#!/usr/bin/env python3
"""A scripted server for the wire transport tests, on a free loopback port.

With --cert/--key it speaks TLS (1.2 at least); otherwise plain TCP, where a connection that
opens with a TLS greeting is refused the way --refusal says: "close" closes it at once, "garbage"
answers with text that is not TLS.

Every connection begins with one command line from the client, which the peer acts out:

    trickle HEX      writes the bytes one at a time, a millisecond apart
    twice A B        writes A, then B, in two writes
    raw HEX          writes the bytes
    close TEXT       writes TEXT, then closes the connection
    echo             writes back everything it receives
    silent           writes nothing

The peer prints "port N" once it listens and "done NAME" once a command's writes are out, so a
test knows that the bytes have reached its side of the loopback connection. After the writes it
waits until the client closes.
"""
import argparse
import socket
import ssl
import sys
import threading
import time

TLS_HANDSHAKE_RECORD = 0x16


def say(line: str) -> None:
    print(line, flush=True)


def read_line(conn) -> str:
    data = b""
    while not data.endswith(b"\n"):
        chunk = conn.recv(1)
        if not chunk:
            raise ConnectionError("no command")
        data += chunk
    return data.decode().rstrip("\n")


def drain(conn) -> None:
    while conn.recv(65536):
        pass


def act(conn, line: str) -> None:
    name, _, argument = line.partition(" ")
    if name == "trickle":
        for byte in bytes.fromhex(argument):
            conn.sendall(bytes([byte]))
            time.sleep(0.001)
    elif name == "twice":
        first, second = argument.split(" ")
        conn.sendall(first.encode())
        conn.sendall(second.encode())
    elif name == "raw":
        conn.sendall(bytes.fromhex(argument))
    elif name == "close":
        conn.sendall(argument.encode())
        conn.close()
        say("done close")
        return
    elif name == "echo":
        while chunk := conn.recv(65536):
            conn.sendall(chunk)
        return
    elif name != "silent":
        raise ValueError(f"unknown command {line!r}")
    say(f"done {name}")
    drain(conn)


def serve(conn, context, refusal: str) -> None:
    try:
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if context is not None:
            conn = context.wrap_socket(conn, server_side=True)
        else:
            first = conn.recv(1, socket.MSG_PEEK)
            if first and first[0] == TLS_HANDSHAKE_RECORD:
                if refusal == "garbage":
                    conn.recv(65536)
                    conn.sendall(b"HTTP/1.0 400 Bad Request\r\n\r\n")
                    conn.shutdown(socket.SHUT_WR)
                    drain(conn)
                return
        act(conn, read_line(conn))
    except (OSError, ssl.SSLError, ConnectionError):
        pass  # the client went away or refused our certificate
    finally:
        conn.close()


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--refusal", choices=["close", "garbage"], default="close")
    args = parser.parse_args()
    context = None
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.load_cert_chain(args.cert, args.key)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    say(f"port {listener.getsockname()[1]}")
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, context, args.refusal), daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
