"""Framing, check values and reply splitting against the values the protocol page gives."""

from __future__ import annotations

import pytest

from zub6.framing import Field, ReplyReader, check_value, frame_serial, frame_tcp, make_reply, split_fields


@pytest.mark.parametrize("text, check", [("123456789", "BB3D"), ("GL?RS", "CEEF"), ("GL!RS00", "B271")])
def test_check_value_is_crc16_arc(text: str, check: str) -> None:
    assert check_value(text) == check


def test_requests_are_framed_as_the_link_expects() -> None:
    assert frame_tcp("GL?RS", 1, bytes([1, 2, 3, 4])) == bytes.fromhex("EDF12B01000001020304") + b"GL?RSCEEF\r"
    assert frame_tcp("GL?RS", 0) == bytes.fromhex("EDF12B000000") + b"GL?RSCEEF\r"
    assert frame_serial("GL?RS", check="ABCD") == b"GL?RSABCD\r"
    with pytest.raises(ValueError):
        frame_tcp("GL?RS", 2)


@pytest.mark.parametrize("stream, mode, tag, text", [
    (bytes.fromhex("0016EDF12B01000001020304") + b"GL!RS00B271\r", 1, b"\x01\x02\x03\x04", "GL!RS00"),
    (bytes.fromhex("0012EDF12B000000") + b"GL!RS00B271\r", 0, None, "GL!RS00"),
    (b"GL!ER20A624\r", None, None, "GL!ER20"),
])
def test_a_reply_is_found_whole_however_the_bytes_arrive(stream: bytes, mode: int | None, tag: bytes | None,
                                                          text: str) -> None:
    for piece in (1, 3, len(stream)):
        chunks = [stream[i:i + piece] for i in range(0, len(stream), piece)]
        chunks[-1] += b"GL"  # the first bytes of the next reply
        reader = ReplyReader(tcp=True)
        for chunk in chunks[:-1]:
            reader.feed(chunk)
            assert reader.take() is None, "a reply was found before its last byte"
        reader.feed(chunks[-1])
        found = reader.take()
        assert found is not None
        message, raw, got_mode, got_tag = found
        reply, right = make_reply(message, raw, got_mode, got_tag)
        assert (reply.text, reply.mode, reply.tag, right, raw) == (text, mode, tag, True, stream)
        assert reader.buffer == b"GL"  # the next reply's first bytes stay


def test_fields_are_split_by_type_letter() -> None:
    assert split_fields("D20310601120000~N7~") == (Field("D", "20310601120000"), Field("N", "7"))
    assert split_fields("MID1234FW----") == ()  # fixed-width text is not a field list
    assert split_fields("N1~X2~") == ()
    reply, right = make_reply(b"SM!QD00D20310601120000~N7~0000\r", b"", 1, b"0000")
    assert (reply.mnemonic, reply.status, reply.values, reply.ok, right) == (
        "SM!QD", "00", ["20310601120000", "7"], True, False)
