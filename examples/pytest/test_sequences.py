"""Faults on the third command, and random faults made reproducible with a seed."""
import pytest

from zub6 import ConnectionClosed


def test_the_third_date_query_fails(zub6):
    zub6.control.add_fault("drop", mnemonic="SM?QD", skip=2)
    with zub6.pos() as pos:
        assert pos.send("SM?QD").ok and pos.send("SM?QD").ok
        with pytest.raises(ConnectionClosed):
            pos.send("SM?QD")


def test_seeded_faults_repeat(zub6):
    def run():
        zub6.control.set_fault_seed(7)
        zub6.control.add_fault("reply", mnemonic="GL?RS", reply="GL!RS99", probability=0.3, until_deleted=True)
        with zub6.pos() as pos:
            return [pos.send("GL?RS").status for _ in range(20)]

    first = run()
    zub6.control.delete_faults()
    assert run() == first and "99" in first
