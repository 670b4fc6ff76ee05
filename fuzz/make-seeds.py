#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/<target>/ (small, made here)."""
import os
import struct
import sys
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def put(target, name, data):
    d = os.path.join(ROOT, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def text(s):
    b = s.encode()
    return bytes([len(b)]) + b


# ---------------------------------------------------------------- Config.cfg
SCORE_MASK = 0x5A3C96E1
SCRAMBLE = [7, 3, 11, 5, 13, 2, 17, 9, 6, 19]


def short(s, cap, fill=b"\0"):
    b = s.encode()
    return bytes([len(b)]) + b + fill * (cap - len(b))


def config(music=1, sound=1, windowed=0, send=0, add="", session="GAME", player="ANONIM", levels="5",
           scores=None, help_pages=7):
    scores = scores or [("Anonymous", (10 - k) * 100) for k in range(10)]
    out = bytes([music, sound, windowed, send]) + short(add, 10) + short(session, 8) + short(player, 8) + short(levels, 2)
    for k, (name, score) in enumerate(scores):
        b = bytes((c + SCRAMBLE[k]) & 0xFF for c in name.encode())
        out += bytes([len(b)]) + b + b"\0" * (15 - len(b)) + struct.pack("<I", score ^ SCORE_MASK)
    out += bytes([help_pages, 0, 0, 0])
    assert len(out) == 240
    return out


put("config", "default", config())
put("config", "windowed-typed", config(windowed=1, send=1, add="HELLO", session="LAKE", player="FISHER", levels="16",
                                       scores=[("Ann", 5000), ("Bob", 70), ("Cy", 4000), ("Di", 4000), ("Ed", 0),
                                               ("F", 1), ("G", 2), ("H", 3), ("I", 4), ("J", 900000)]))
wild = bytearray(config())
for off in (4, 15, 24, 33, 36, 56):  # length bytes far past their capacity
    wild[off] = 0xFF
put("config", "wild-lengths", bytes(wild))
put("config", "short", config()[:100])
put("config", "long", config() + b"extra bytes after the record")
put("config", "empty", b"")


# ---------------------------------------------------------------- picture archives
def png(w, h, pixel):
    raw = b"".join(b"\0" + b"".join(pixel(x, y) for x in range(w)) for y in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def dxg(entries):
    out = b"DXG1" + struct.pack("<I", len(entries))
    for name, pw, ph, count, cols, data in entries:
        n = name.encode()
        out += struct.pack("<H", len(n)) + n + struct.pack("<HHHHI", pw, ph, count, cols, len(data)) + data
    return out


checker = png(8, 4, lambda x, y: bytes([255 * (x & 1), 0, 255, 255 if (x + y) & 1 else 0]))
solid = png(3, 3, lambda x, y: b"\x10\x80\xf0\xff")
put("dxg", "two-pictures", dxg([("Fish1", 4, 2, 3, 2, checker), ("Dot", 3, 3, 1, 1, solid)]))
put("dxg", "one-picture", dxg([("Dot", 3, 3, 1, 1, solid)]))
put("dxg", "empty-archive", dxg([]))
put("dxg", "sheet-too-small", dxg([("Big", 8, 8, 4, 2, solid)]))
put("dxg", "broken-png", dxg([("Cut", 4, 2, 3, 2, checker[:40])]))

# ---------------------------------------------------------------- session protocol
GUID = "{B32EC6C6-E98A-42AC-833C-054165599DFD}"
put("session", "query", b"TWSQ" + bytes([1]) + struct.pack("<I", 0x12345678) + text(GUID))
put("session", "answer", b"TWSA" + bytes([1]) + struct.pack("<I", 0x12345678) + text(GUID) +
    struct.pack("<QBB", 0x1122334455667788, 2, 6) + text("GAME"))
put("session", "join", bytes([1, 1]) + text(GUID) + struct.pack("<Q", 0x1122334455667788) + text("ANONIM"))
welcome = bytes([2]) + struct.pack("<QIB", 0x1122334455667788, 3, 6) + text("GAME") + bytes([2])
welcome += struct.pack("<I", 1) + text("HOST") + struct.pack("<IH", 0, 0)
welcome += struct.pack("<I", 2) + text("P2") + struct.pack("<IH", 0x7F000001, 47625)
put("session", "welcome", welcome)
put("session", "hello", bytes([3]) + struct.pack("<QI", 0x1122334455667788, 4) + text("P4"))
put("session", "game-short", bytes([16, 37, 1, 0, 0, 0]))
put("session", "game-long", bytes([16, 22, 0, 0, 0, 5, 0, 0, 0, 0x10, 0x27, 0, 0]))
# Protocol 3: a padded query, the welcome's secret, introductions by id.
put("session", "query-3", (b"TWSQ" + bytes([3]) + struct.pack("<I", 0x12345678) + text(GUID)).ljust(256, b"\0"))
welcome3 = bytes([2]) + struct.pack("<Q", 0x1122334455667788) + bytes(range(16)) + struct.pack("<IB", 3, 6)
welcome3 += text("GAME") + bytes([1]) + struct.pack("<I", 1) + text("HOST") + struct.pack("<IH", 0, 0)
put("session", "welcome-3", welcome3)
put("session", "introduce-3", bytes([4]) + struct.pack("<IIH", 4, 0x0A000002, 47624))
put("session", "relay-introduce", bytes([5]) + struct.pack("<IBI", 2, 5, 7) + struct.pack("<IIH", 4, 0x0A000002, 47624))
put("session", "introducer-cookie", b"TWDC" + bytes([2]) + struct.pack("<Q", 0xC00C1E))
put("session", "introducer-introduce", b"TWDI" + bytes([2]) + struct.pack("<QIHQ", 0x1122334455667788, 0x0A000002, 47624, 0x7A6))
# An ENet datagram (peer 3, with its sent time) starting a 100 000-byte packet.
put("session", "enet-long-fragment", struct.pack(">HH", 0x8003, 1) + bytes([0x88, 0]) +
    struct.pack(">HHHIIII", 1, 1, 8, 100, 0, 100000, 0) + bytes(8))

# ---------------------------------------------------------------- world submissions
ALPHABET = "Q7XK2MZD9BRF4VNW8HTC3JPY6SLG5AEU"


def encode_info(s):
    bits = "".join(format(b, "08b") for b in s.encode())
    bits = "0" * ((5 - len(bits) % 5) % 5) + bits
    return "".join(ALPHABET[int(bits[i:i + 5], 2)] for i in range(0, len(bits), 5)).encode()


def record(name, score, p, add):
    t = f"type=0|name={name}|score={score}|key=X|p={p}|add={add}|z="
    return t + "0" * ((5 - len(t) % 5) % 5)


put("world", "record", encode_info(record("Fisher", 12345, "T0KEN", "HELLO")))
put("world", "record-empty-fields", encode_info(record("", 0, "", "")))
put("world", "record-max", encode_info(record("ABCDEFGHIJKL", 4294967295, "abc123", "0123456789")))
put("world", "bad-field-order", encode_info("type=0|score=1|name=A|key=X|p=|add=|z=00000"[:40]))

# ---------------------------------------------------------------- game messages
SHORT_CODES = [1, 3, 4, 20, 23, 24, 31, 36, 37, 40]
LONG_CODES = [22, 32, 33, 34, 38, 39, 42]


def msg(slot, payload, frame=True):
    return bytes([slot | (0x80 if frame else 0), len(payload)]) + payload


def short_msg(code, value):
    return bytes([code, value, 0, 0, 0])


def long_msg(code, a, b, w, d):
    return bytes([code, a, b, 0]) + struct.pack("<HHI", w, 0, d)[:2] + b"\0\0" + struct.pack("<I", d)


for mode in range(4):
    body = bytes([mode | 4])
    for i, code in enumerate(SHORT_CODES):
        body += msg(1 + i % 5, short_msg(code, 1 + i % 3))
    for i, code in enumerate(LONG_CODES):
        body += msg(1 + i % 5, long_msg(code, i, 2, 300 + 20 * i, 3 if code in (32, 39) else 1000 + i))
    body += msg(2, struct.pack("<HH", 400, 300)) + msg(3, struct.pack("<HHH", 100, 250, 0))
    body += msg(0, short_msg(24, 9)) + msg(6, short_msg(24, 9), False)
    put("message", f"all-codes-mode{mode}", body)
put("message", "positions", bytes([1]) + b"".join(msg(s, struct.pack("<HH", 50 * s, 226 + s)) for s in range(1, 6)))
put("message", "spawns-then-hooks", bytes([2]) + msg(1, long_msg(39, 1, 3, 300, 2)) + msg(1, long_msg(32, 2, 1, 400, 2)) +
    msg(2, short_msg(33, 1)) + msg(3, short_msg(34, 2)) + msg(1, long_msg(42, 0, 0, 0, 0)))
# ---------------------------------------------------------------- session directory
# One request a line: a byte (source address in the low two bits, clock steps
# of 250 ms above them), then the query.
DGUID = "{B32EC6C6-E98A-42AC-833C-054165599DFD}"


def dreq(source, steps, query):
    return bytes([source | (steps << 2)]) + query.encode() + b"\n"


DKEY = "0123456789ABCDEF0123456789ABCDEF"


def dreg(port, sid="00000000000000AB", name="GAME", players=1, most=6, match=0, key=DKEY):
    return (f"op=register&guid={DGUID}&v=2&sid={sid}&name={name}&players={players}&most={most}"
            f"&match={match}&port={port}&key={key}")


DLIST = f"op=list&guid={DGUID}&v=2"
put("directory", "register-list-renew-withdraw",
    dreq(0, 0, dreg(47624)) + dreq(1, 0, DLIST) + dreq(0, 20, "op=renew&ticket=T1&players=3&match=1") +
    dreq(1, 0, DLIST) + dreq(0, 0, "op=withdraw&ticket=T1") + dreq(1, 0, DLIST))
put("directory", "fill-and-expire",
    b"".join(dreq(i % 3, 0, dreg(47624 + i, f"{i + 1:016X}", f"G{i}")) for i in range(10)) + dreq(1, 63, DLIST) +
    dreq(2, 0, DLIST))
put("directory", "full-and-ipv6", dreq(0, 0, dreg(47624, players=6)) + dreq(3, 0, dreg(47625)) + dreq(1, 0, DLIST))
# Introducer datagrams ride the same lines: a query beginning "TWD" is one.
def ddgram(source, steps, data):
    assert b"\n" not in data
    return bytes([source | (steps << 2)]) + data + b"\n"


def dbeacon(ticket):
    return b"TWDB\x02" + text(ticket)


def dintent(sid):
    return b"TWDJ\x02" + struct.pack("<Q", sid)


def decho(sid, cookie):
    return dintent(sid) + struct.pack("<QQ", cookie, 0)


put("directory", "beacon-list-intent",
    dreq(0, 0, dreg(47624)) + ddgram(0, 0, dbeacon("T1")) + dreq(1, 0, DLIST) + ddgram(1, 0, dintent(0xAB)) +
    ddgram(2, 0, dintent(0xAC)) + ddgram(1, 0, dbeacon("T1")) + ddgram(0, 0, b"TWDB\x01\x02T1") +
    ddgram(0, 63, dbeacon("T1")) + ddgram(3, 0, dintent(0xAB)))
put("directory", "takeover-and-impostor",
    dreq(0, 0, dreg(47624)) + dreq(1, 0, dreg(47700, key="F" * 32)) + dreq(1, 0, dreg(47700)) +
    ddgram(1, 0, dbeacon("T2")) + dreq(2, 0, DLIST + "&name=am") + dreq(0, 0, "op=renew&ticket=T1&players=2&match=0") +
    ddgram(2, 0, decho(0xAB, 0x1234)) + dreq(0, 63, dreg(47624, key="E" * 32)))
put("directory", "paths",
    dreq(0, 0, dreg(47624)) + dreq(0, 0, "op=renew&ticket=T1&players=2&match=0&leg=140&router=s") +
    dreq(1, 0, DLIST + "&paths=1") + ddgram(1, 0, b"TWRW\x01" + struct.pack("<QB", 7, 1) + bytes(10)) +
    dreq(0, 0, "op=renew&ticket=T1&players=2&match=0&router=x"))
put("directory", "list-answer", ("OK|2|\n198.51.100.7|47624|00000000000000A1|1|6|0|ALPHA|\n"
                                 "203.0.113.9|47625|00000000000000B2|3|6|1|BRAVO|\n").encode())
put("directory", "ticket-answer", b"OK|ABCDEFGHIJKLMNOPQRSTUVWX|15|")

print("seeds written to", ROOT, file=sys.stderr)
