#!/usr/bin/env python3
"""A scripted server for the wire transport tests, on a free loopback port.

With --cert/--key it speaks TLS (1.2 at least); otherwise plain TCP, where a connection that
opens with a TLS greeting is refused the way --refusal says: "close" closes it at once, "garbage"
answers with text that is not TLS, "alert" answers with a TLS alert record (handshake failure),
"cut" with the start of a TLS handshake record, then closes, and "drip" sends a TLS handshake
record one byte every 20 ms, a record so long that it never ends while a test waits (printing
"dripping" as it starts).

Every connection begins with one command line from the client, which the peer acts out:

    trickle HEX      writes the bytes one TCP segment per byte, a millisecond apart (over
                     TLS: one record, its encrypted bytes split that way)
    drip MS HEX      the same, MS milliseconds apart
    late MS HEX      writes the bytes after MS milliseconds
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
import select
import socket
import ssl
import sys
import threading
import time

TLS_HANDSHAKE_RECORD = 0x16


def say(line: str) -> None:
    print(line, flush=True)


class PlainChannel:
    def __init__(self, sock) -> None:
        self.sock = sock

    def recv(self, size: int) -> bytes:
        return self.sock.recv(size)

    def sendall(self, data: bytes) -> None:
        self.sock.sendall(data)

    def trickle(self, data: bytes, delay: float = 0.001) -> None:
        """Sends the bytes one TCP segment at a time, delay seconds apart."""
        for byte in data:
            self.sock.sendall(bytes([byte]))
            time.sleep(delay)

    def close(self) -> None:
        self.sock.close()


class TlsChannel(PlainChannel):
    """TLS over memory buffers, so that the encrypted bytes go out as the test wants them."""

    def __init__(self, sock, context) -> None:
        super().__init__(sock)
        self.incoming, self.outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
        self.tls = context.wrap_bio(self.incoming, self.outgoing, server_side=True)
        self._until_done(self.tls.do_handshake)

    def _flush(self) -> None:
        data = self.outgoing.read()
        if data:
            self.sock.sendall(data)

    def _until_done(self, operation):
        while True:
            try:
                result = operation()
                self._flush()
                return result
            except ssl.SSLWantReadError:
                self._flush()
                data = self.sock.recv(65536)
                if data:
                    self.incoming.write(data)
                else:
                    self.incoming.write_eof()

    def recv(self, size: int) -> bytes:
        try:
            return self._until_done(lambda: self.tls.read(size))
        except (ssl.SSLZeroReturnError, ssl.SSLEOFError):
            return b""

    def sendall(self, data: bytes) -> None:
        self.tls.write(data)
        self._flush()

    def trickle(self, data: bytes, delay: float = 0.001) -> None:
        """Sends the bytes as one TLS record, split into one TCP segment per byte."""
        self.tls.write(data)
        super().trickle(self.outgoing.read(), delay)


def read_line(channel) -> str:
    data = b""
    while not data.endswith(b"\n"):
        chunk = channel.recv(1)
        if not chunk:
            raise ConnectionError("no command")
        data += chunk
    return data.decode().rstrip("\n")


def drain(channel) -> None:
    while channel.recv(65536):
        pass


def act(channel, line: str) -> None:
    name, _, argument = line.partition(" ")
    if name == "trickle":
        channel.trickle(bytes.fromhex(argument))
    elif name == "drip":
        ms, data = argument.split(" ")
        channel.trickle(bytes.fromhex(data), int(ms) / 1000)
    elif name == "late":
        ms, data = argument.split(" ")
        time.sleep(int(ms) / 1000)
        channel.sendall(bytes.fromhex(data))
    elif name == "twice":
        first, second = argument.split(" ")
        channel.sendall(first.encode())
        channel.sendall(second.encode())
    elif name == "raw":
        channel.sendall(bytes.fromhex(argument))
    elif name == "close":
        channel.sendall(argument.encode())
        channel.close()
        say("done close")
        return
    elif name == "echo":
        while chunk := channel.recv(65536):
            channel.sendall(chunk)
        return
    elif name == "deaf":
        # Reads nothing more, until the client goes away (or a minute).
        say("done deaf")
        watch = select.poll()
        watch.register(channel.sock, select.POLLRDHUP)
        watch.poll(60000)
        return
    elif name != "silent":
        raise ValueError(f"unknown command {line!r}")
    say(f"done {name}")
    drain(channel)


def serve(sock, context, refusal: str) -> None:
    try:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if context is not None:
            channel = TlsChannel(sock, context)
        else:
            first = sock.recv(1, socket.MSG_PEEK)
            if first and first[0] == TLS_HANDSHAKE_RECORD:
                answers = {
                    "garbage": b"HTTP/1.0 400 Bad Request\r\n\r\n",
                    "alert": bytes.fromhex("15030300020228"),
                    "cut": bytes.fromhex("160303004002000040"),
                }
                if refusal == "drip":
                    # A ServerHello record of 16384 bytes, one byte at a time.
                    sock.recv(65536)
                    say("dripping")
                    record = bytes.fromhex("160303400002003ffc") + bytes(16384 - 4)
                    PlainChannel(sock).trickle(record, 0.02)
                    return
                if refusal in answers:
                    sock.recv(65536)
                    sock.sendall(answers[refusal])
                    sock.shutdown(socket.SHUT_WR)
                    drain(PlainChannel(sock))
                return
            channel = PlainChannel(sock)
        act(channel, read_line(channel))
    except (OSError, ssl.SSLError, ConnectionError):
        pass  # the client went away or refused our certificate
    finally:
        sock.close()


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--refusal", choices=["close", "garbage", "alert", "cut", "drip"], default="close")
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
