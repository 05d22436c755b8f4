"""The reply lost after the module stored the token: the counter moved, so the POS must reconcile."""
import pytest

from zub6 import ConnectionClosed

CREDIT = "SM?VCN01~N600727000000000009~N01~N07~N01~N00~H0100~H000001~"


def test_reply_dropped_after_the_token_was_stored(zub6):
    zub6.control.add_fault("drop", mnemonic="SM?VC", when="after")
    with zub6.pos() as pos:
        before = int(pos.send("SM?CQ").values[0])
        with pytest.raises(ConnectionClosed):
            pos.send(CREDIT)
    with zub6.pos() as pos:
        assert int(pos.send("SM?CQ").values[0]) == before - 1  # the token counts: reconcile, don't resell
    assert zub6.control.metrics().value("zub6_tokens_issued_total", **{"class": "0"}) == 1
