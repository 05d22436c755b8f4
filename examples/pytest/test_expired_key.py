"""A vending key past its issue-until time (20990101T000000Z for register 1), by moving the clock."""
CREDIT = "SM?VCN01~N600727000000000009~N01~N07~N01~N00~H0100~H000001~"


def test_key_expired_by_the_clock(zub6):
    zub6.control.set_clock("2099-01-02T00:00:00Z", frozen=True)
    with zub6.pos() as pos:
        assert pos.send("SM?QD").values[0] == "20990102000000"
        assert pos.send(CREDIT).text == "SM!VC41"
