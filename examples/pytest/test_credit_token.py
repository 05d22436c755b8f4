"""A credit token bought, and the journal shows what the POS sent and got."""
CREDIT = "SM?VCN01~N600727000000000009~N01~N07~N01~N00~H0100~H000001~"


def test_credit_token(zub6):
    with zub6.pos() as pos:
        reply = pos.send(CREDIT)
    assert reply.status == "00" and len(reply.values[1]) == 20
    [entry] = zub6.control.journal(mnemonic="SM?VC").entries
    assert entry["reply"] == reply.text
