"""The POS framing: the check value, TCP (TSM500) and serial (TSM2xx) packets, and replies split into fields.

A message is text (Latin-1, one byte a character) followed by its check value, four upper-case hex
digits of CRC-16/ARC over the text, and a CR. On TCP a request carries the header ``ED F1 2B``, the mode
(0 short, 1 long), two reserved bytes and, in mode 1, a four-byte tag; a reply is preceded by a two-byte
big-endian count of the bytes that follow and carries the request's header and tag. The conditions and
check-value replies go out on TCP bare: text, check value and CR, without header or count.
"""

from __future__ import annotations

from dataclasses import dataclass, field

MARKER = b"\xed\xf1\x2b"
CR = b"\r"


def check_value(text: str | bytes) -> str:
    """The check value of a message text: CRC-16/ARC as four upper-case hex digits (``123456789`` is BB3D)."""
    data = text.encode("latin-1") if isinstance(text, str) else text
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return f"{crc:04X}"


def frame_serial(text: str, check: str | None = None) -> bytes:
    """A serial request: text, check value (``check`` to send other characters instead) and CR."""
    return text.encode("latin-1") + (check if check is not None else check_value(text)).encode("latin-1") + CR


def frame_tcp(text: str, mode: int = 1, tag: bytes = b"\0\0\0\0", check: str | None = None) -> bytes:
    """A TCP request: the header (with the tag in mode 1), text, check value and CR."""
    if mode not in (0, 1):
        raise ValueError(f"mode must be 0 or 1, not {mode}")
    if mode == 1 and len(tag) != 4:
        raise ValueError(f"a tag is four bytes, not {len(tag)}")
    header = MARKER + bytes([mode, 0, 0]) + (tag if mode == 1 else b"")
    return header + frame_serial(text, check)


@dataclass(frozen=True)
class Field:
    """One field of a reply: its type letter (``N``, ``P``, ``H``, ``D``) and its value."""

    kind: str
    value: str


@dataclass(frozen=True)
class Reply:
    """A reply from the module, its check value verified.

    ``text`` is the message without check value and CR; ``mnemonic`` its first five characters
    (``SM!VC``); ``status`` the two characters after it (``"00"`` is success); ``fields`` the typed
    fields after the status when the rest is a list of them (type letter, value, ``~``), else empty
    (``SM!ID00`` answers fixed-width text: it is in ``body``). ``mode`` and ``tag`` are those of the TCP
    header (``None`` for a bare or serial reply); ``raw`` is every byte received for it.
    """

    text: str
    check: str
    raw: bytes
    mode: int | None = None
    tag: bytes | None = None
    fields: tuple[Field, ...] = field(default=())

    @property
    def mnemonic(self) -> str:
        """The reply's mnemonic, ``SM!VC``."""
        return self.text[:5]

    @property
    def status(self) -> str:
        """The two status characters after the mnemonic (``00`` is success)."""
        return self.text[5:7]

    @property
    def ok(self) -> bool:
        """Whether the status is ``00``."""
        return self.status == "00"

    @property
    def body(self) -> str:
        """Everything after the mnemonic and status."""
        return self.text[7:]

    @property
    def values(self) -> list[str]:
        """The fields' values, without their type letters."""
        return [f.value for f in self.fields]

    @property
    def bare(self) -> bool:
        """Whether it came without a TCP header (the conditions and check-value replies, or serial)."""
        return self.mode is None


def split_fields(body: str) -> tuple[Field, ...]:
    """Typed fields of a reply body (``N5~P7b1~``); empty when the body is not a list of them."""
    if not body.endswith("~"):
        return ()
    result = []
    for item in body[:-1].split("~"):
        if not item or item[0] not in "NPHD":
            return ()
        result.append(Field(item[0], item[1:]))
    return tuple(result)


def make_reply(message: bytes, raw: bytes, mode: int | None, tag: bytes | None) -> tuple[Reply, bool]:
    """The reply held in ``message`` (text, check value, CR) and whether its check value is right."""
    text_and_check = message[:-1] if message.endswith(CR) else message
    text = text_and_check[:-4].decode("latin-1")
    check = text_and_check[-4:].decode("latin-1")
    reply = Reply(text=text, check=check, raw=raw, mode=mode, tag=tag, fields=split_fields(text[7:]))
    return reply, check.upper() == check_value(text)


class ReplyReader:
    """Finds one reply in a growing byte buffer, framed (TCP) or bare (TCP special replies, serial)."""

    def __init__(self, tcp: bool) -> None:
        self.tcp = tcp
        self.buffer = b""

    def feed(self, data: bytes) -> None:
        """Adds received bytes."""
        self.buffer += data

    def take(self) -> tuple[bytes, bytes, int | None, bytes | None] | None:
        """A whole reply when one is in the buffer: (message, raw bytes, mode, tag); None while incomplete.

        The bytes after it stay in the buffer.
        """
        buf = self.buffer
        if self.tcp and len(buf) >= 5 and buf[2:5] == MARKER:
            count = int.from_bytes(buf[:2], "big")
            if len(buf) < 2 + count:
                return None
            raw, self.buffer = buf[: 2 + count], buf[2 + count :]
            mode = raw[5]
            header = 6 + (4 if mode == 1 else 0)
            return raw[2 + header :], raw, mode, (raw[2 + 6 : 2 + 10] if mode == 1 else None)
        if self.tcp and len(buf) < 5:
            return None  # too short to tell a framed reply from a bare one (at least 12 bytes)
        end = buf.find(CR)
        if end < 0:
            return None
        raw, self.buffer = buf[: end + 1], buf[end + 1 :]
        return raw, raw, None, None
