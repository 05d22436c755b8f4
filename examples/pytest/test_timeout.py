"""A module that stays silent: the POS times out, and the connection is still open."""
import pytest

from zub6 import ReplyTimeout


def test_silent_module_times_out(zub6):
    zub6.control.add_fault("silence", mnemonic="SM?QD")
    with zub6.pos(timeout=0.5) as pos:
        with pytest.raises(ReplyTimeout):
            pos.send("SM?QD")
        assert pos.send("GL?RS").ok  # the connection is still open
