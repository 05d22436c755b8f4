"""A key load by the KMC simulator zub6-kmc, then the slot and the register checked in /state."""
import shutil
import subprocess


def test_key_load_activates_the_slot(zub6, tmp_path):
    kmc = shutil.which("zub6-kmc")
    assert kmc, "zub6-kmc is not on PATH"
    run = subprocess.run(
        [kmc, "--port", str(zub6.port), "--identity-file", zub6.file("ZUB6DET.INI"),
         "--key", "1F2E3D4C5B6A7988,SGC=0000123456,KRN=1"],
        cwd=tmp_path, capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stdout + run.stderr
    state = zub6.control.state()
    assert state["kekSlot"]["state"] == "ACTIVE"
    assert [r["values"]["SGC"] for r in state["registers"]] == ["123456"]
