#!/usr/bin/python3
"""Pictures of the browser console for docs/console.md, from a running module in headless Chromium.

console-screenshots.py ZUB6 ZUB6_POS OUT_DIR: starts the module without a window, makes some POS traffic
and a fault, and saves the journal (a faulted exchange opened), the registers, the rule form and the
journal on a phone-sized screen as PNG files in OUT_DIR. Called by scripts/screenshots.sh.
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "console"))

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import Select, WebDriverWait  # noqa: E402

import console_support  # noqa: E402


def main(zub6, pos, out):
    module = console_support.Module(zub6, pos)
    driver = console_support.browser()
    try:
        for command in ("SM?QD", "SM?ID", "SM?KDP13~"):
            module.pos(command)
        module.call("POST", "/faults", {"match": {"mnemonic": "SM?DI"}, "action": "bad-check"})
        module.pos("SM?DI", expect_ok=False)
        module.pos("SM?QD")
        console_support.viewport(driver, 1366, 768)
        driver.get(module.url + "/")
        wait = WebDriverWait(driver, 10)
        wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#journal-list > li")) >= 5)
        driver.find_element(By.CSS_SELECTOR, "#journal-list > li.faulted summary").click()
        time.sleep(0.3)
        driver.save_screenshot(os.path.join(out, "ConsoleJournal.png"))

        driver.find_element(By.CSS_SELECTOR, '.tabs button[data-panel="state"]').click()
        wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#registers .card"))
        driver.save_screenshot(os.path.join(out, "ConsoleRegisters.png"))

        driver.find_element(By.CSS_SELECTOR, '.tabs button[data-panel="faults"]').click()
        form = driver.find_element(By.ID, "rule-form")
        form.find_element(By.NAME, "match.mnemonic").send_keys("SM?VC")
        Select(form.find_element(By.NAME, "action")).select_by_visible_text("delay")
        form.find_element(By.NAME, "delayMs").send_keys("1500")
        form.find_element(By.NAME, "jitterMs").send_keys("500")
        driver.execute_script("document.getElementById('rule-form').scrollIntoView();")
        time.sleep(0.3)
        driver.save_screenshot(os.path.join(out, "ConsoleRuleForm.png"))

        console_support.viewport(driver, 390, 844)
        driver.find_element(By.CSS_SELECTOR, '.tabs button[data-panel="journal"]').click()
        driver.execute_script("window.scrollTo(0, 0);")
        time.sleep(0.3)
        driver.save_screenshot(os.path.join(out, "ConsolePhone.png"))
        for name in ("ConsoleJournal", "ConsoleRegisters", "ConsoleRuleForm", "ConsolePhone"):
            print(f"Saved {os.path.join(out, name)}.png")
    finally:
        driver.quit()
        module.stop()


if __name__ == "__main__":
    main(*sys.argv[1:4])
