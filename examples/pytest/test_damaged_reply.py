"""A reply whose check value is wrong: the POS must not trust it."""
import pytest

from zub6 import BadCheckValue


def test_damaged_reply_is_refused(zub6):
    zub6.control.add_fault("bad-check", mnemonic="SM?QD")
    with zub6.pos() as pos:
        with pytest.raises(BadCheckValue) as damaged:
            pos.send("SM?QD")
    assert damaged.value.reply.mnemonic == "SM!QD"
    assert zub6.control.journal(mnemonic="SM?QD").entries[0]["fault"] == "bad-check"
