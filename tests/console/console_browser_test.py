"""The browser console at GET /, in Debian's headless chromium against the real zub6 and a real POS.

Run by ctest: console_browser_test.py --zub6 PATH --pos PATH [unittest arguments].
"""
import argparse
import sys
import time
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

import console_support

TOOLS = None
PANELS = ("journal", "state", "faults", "clock", "metrics")


def errors_in_log(driver):
    return [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]


class ConsoleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.module = console_support.Module(TOOLS.zub6, TOOLS.pos)
        cls.addClassCleanup(cls.module.stop)
        cls.driver = console_support.browser()
        cls.addClassCleanup(cls.driver.quit)

    def setUp(self):
        self.module.call("DELETE", "/faults")
        self.driver.get(self.module.url + "/")
        self.wait = WebDriverWait(self.driver, 5)
        self.wait.until(lambda d: d.find_element(By.ID, "app").is_displayed())

    def find(self, element_id):
        return self.driver.find_element(By.ID, element_id)

    def show(self, panel):
        self.driver.find_element(By.CSS_SELECTOR, f'.tabs button[data-panel="{panel}"]').click()

    def journal_texts(self):
        return [item.text for item in self.driver.find_elements(By.CSS_SELECTOR, "#journal-list > li:not([hidden])")]

    def test_page_loads_clean_and_shows_each_pos_command_within_a_second(self):
        self.module.pos("SM?ID")
        self.module.pos("SM?QD")  # the page's first read holds more than one exchange
        last = self.module.call("GET", "/journal?limit=1")[2]["last"]
        self.driver.get_log("browser")
        self.driver.get(self.module.url + "/")
        self.wait.until(lambda d: self.journal_texts() and self.journal_texts()[0].startswith(f"#{last}\n"))
        self.assertIn(f"newest #{last}", self.find("journal-summary").text)
        self.wait.until(lambda d: d.find_element(By.ID, "app").is_displayed())
        self.wait.until(lambda d: "ready" in d.find_element(By.ID, "health").text)
        self.driver.execute_script("window.notReloaded = true;")
        time.sleep(0.3)  # the page is in its long-poll now
        for command in ("SM?QD", "SM?DI"):
            self.module.pos(command)
            sent = time.monotonic()
            WebDriverWait(self.driver, 1.0, poll_frequency=0.02).until(
                lambda d: self.journal_texts() and command in self.journal_texts()[0])
            self.assertLess(time.monotonic() - sent, 1.0)
        self.assertTrue(self.driver.execute_script("return window.notReloaded === true;"))
        # Newest first; each entry opens to its request and reply fields.
        texts = self.journal_texts()
        self.assertIn("SM?DI", texts[0])
        self.assertIn("SM?QD", texts[1])
        last = self.module.call("GET", "/journal?limit=1")[2]["last"]
        self.assertTrue(texts[0].startswith(f"#{last}\n"), texts[0])
        self.assertIn(f"newest #{last}", self.find("journal-summary").text)
        first = self.driver.find_element(By.CSS_SELECTOR, "#journal-list > li summary")
        first.click()
        self.wait.until(lambda d: "Request fields" in d.find_element(By.CSS_SELECTOR, "#journal-list details[open]").text)
        opened = self.driver.find_element(By.CSS_SELECTOR, "#journal-list > li details[open]").text
        self.assertIn("Reply SM!DI, status 00", opened)
        self.assertEqual(errors_in_log(self.driver), [])

        # Filters hide what does not match, without asking the module again.
        self.driver.find_element(By.CSS_SELECTOR, "#journal-filters input[name=mnemonic]").send_keys("SM?QD")
        self.assertTrue(self.journal_texts())
        self.assertTrue(all("SM?QD" in text for text in self.journal_texts()))
        Select(self.driver.find_element(By.CSS_SELECTOR, "#journal-filters select[name=fault]")).select_by_value("*")
        self.assertEqual(self.journal_texts(), [])

    def test_rule_added_through_the_form_faults_the_pos(self):
        self.show("faults")
        form = self.find("rule-form")
        form.find_element(By.NAME, "match.mnemonic").send_keys("SM?QD")
        Select(form.find_element(By.NAME, "action")).select_by_visible_text("reply")
        self.assertFalse(form.find_element(By.NAME, "delayMs").is_displayed())  # only the action's own fields
        form.find_element(By.NAME, "reply").send_keys("SM!QD99")
        form.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        self.wait.until(lambda d: "added" in d.find_element(By.ID, "rule-message").text)
        status, _, rules = self.module.call("GET", "/faults")
        self.assertEqual(status, 200)
        self.assertEqual([(r["match"]["mnemonic"], r["action"], r["reply"]) for r in rules["faults"]],
                         [("SM?QD", "reply", "SM!QD99")])
        self.wait.until(lambda d: "#%d reply" % rules["faults"][0]["id"] in d.find_element(By.ID, "fault-list").text)

        seen_by_pos = self.module.pos("SM?QD").stdout
        self.assertIn("SM!QD99", seen_by_pos)
        # The journal marks the faulted exchange in words, not by colour alone.
        self.show("journal")
        WebDriverWait(self.driver, 2).until(lambda d: "FAULT reply" in (self.journal_texts() or [""])[0])

        # A refusal is shown with the module's reason.
        self.show("faults")
        form.find_element(By.NAME, "match.mnemonic").clear()
        form.find_element(By.NAME, "match.mnemonic").send_keys("SM?QD")
        form.find_element(By.NAME, "probability").send_keys("7")
        form.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        self.wait.until(lambda d: "400" in d.find_element(By.ID, "rule-message").text)
        self.assertIn("probability", self.find("rule-message").text)

    def test_reset_through_the_page_gives_factory_registers(self):
        _, _, factory = self.module.call("GET", "/state")
        self.module.pos("SM?KDP13~")  # deletes a register
        _, _, changed = self.module.call("GET", "/state")
        self.assertNotEqual(changed["registers"], factory["registers"])

        self.show("clock")
        self.find("reset-ask").click()
        self.assertTrue(self.find("reset-confirm").is_displayed())
        self.find("reset-no").click()  # asked, then not done
        self.assertFalse(self.find("reset-confirm").is_displayed())
        self.assertEqual(self.module.call("GET", "/state")[2]["registers"], changed["registers"])
        self.find("reset-ask").click()
        self.find("reset-yes").click()
        self.wait.until(lambda d: "Reset done" in d.find_element(By.ID, "reset-message").text)
        self.assertEqual(self.module.call("GET", "/state")[2]["registers"], factory["registers"])

        # The registers panel shows every register and each attribute in full.
        self.show("state")
        self.wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#registers .card")) == len(factory["registers"]))
        # Read at once: the panel redraws itself every few seconds.
        cards = self.driver.execute_script(
            "return [...document.querySelectorAll('#registers .card')].map((card) => card.innerText);")
        for card, register in zip(cards, factory["registers"]):
            self.assertIn(register["section"], card)
            for value in register["values"].values():
                self.assertIn(value, card)

    def test_no_horizontal_scroll_on_a_laptop_or_a_phone(self):
        self.module.pos("SM?QD")
        self.module.pos("SM?ID")
        self.module.call("POST", "/faults", {"match": {"mnemonic": "SM?DI"}, "action": "bad-check"})
        self.module.pos("SM?DI", expect_ok=False)
        self.wait.until(lambda d: len(self.journal_texts()) >= 3)
        for summary in self.driver.find_elements(By.CSS_SELECTOR, "#journal-list > li summary")[:3]:
            summary.click()
        for width, height in ((1366, 768), (390, 844)):
            console_support.viewport(self.driver, width, height)
            for panel in PANELS:
                self.show(panel)
                time.sleep(0.1)
                scroll, client = self.driver.execute_script(
                    "const e = document.scrollingElement; return [e.scrollWidth, e.clientWidth];")
                self.assertLessEqual(scroll, client, f"{panel} at {width}x{height}")
        self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


class TokenTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.module = console_support.Module(TOOLS.zub6, TOOLS.pos, token="bench-secret")
        cls.addClassCleanup(cls.module.stop)
        cls.driver = console_support.browser()
        cls.addClassCleanup(cls.driver.quit)

    def test_the_page_is_public_and_safe_while_its_data_needs_the_token(self):
        status, headers, page = self.module.call("GET", "/", token="-")
        self.assertEqual(status, 200)
        self.assertIn("text/html", headers["Content-Type"])
        self.assertIn("script-src 'self'", headers["Content-Security-Policy"])
        self.assertIn("frame-ancestors 'none'", headers["Content-Security-Policy"])
        self.assertEqual(headers["X-Content-Type-Options"], "nosniff")
        self.assertIn('src="/console/console.js"', page)
        for asset, kind in (("/console/console.js", "text/javascript"), ("/console/console.css", "text/css")):
            status, headers, _ = self.module.call("GET", asset, token="-")
            self.assertEqual((status, headers["Content-Type"].split(";")[0]), (200, kind), asset)
        for path in ("/health", "/journal", "/state", "/console/missing.js"):
            self.assertEqual(self.module.call("GET", path, token="-")[0], 401, path)
        self.assertEqual(self.module.call("POST", "/", token="-")[0], 401)  # only reading the page is public

    def test_the_token_is_asked_for_once_and_a_wrong_one_refused(self):
        driver = self.driver
        wait = WebDriverWait(driver, 5)
        driver.get(self.module.url + "/")
        wait.until(lambda d: d.find_element(By.ID, "token-panel").is_displayed())
        self.assertFalse(driver.find_element(By.ID, "app").is_displayed())

        driver.find_element(By.ID, "token-input").send_keys("wrong-secret")
        driver.find_element(By.CSS_SELECTOR, "#token-form button").click()
        wait.until(lambda d: "refused" in d.find_element(By.ID, "token-message").text)
        self.assertFalse(driver.find_element(By.ID, "app").is_displayed())
        self.assertIsNone(driver.execute_script("return sessionStorage.getItem('zub6.token');"))

        driver.find_element(By.ID, "token-input").clear()
        driver.find_element(By.ID, "token-input").send_keys("bench-secret")
        driver.find_element(By.CSS_SELECTOR, "#token-form button").click()
        wait.until(lambda d: d.find_element(By.ID, "app").is_displayed())
        self.module.pos("SM?QD")
        wait.until(lambda d: "SM?QD" in d.find_element(By.ID, "journal-list").text)

        # Kept for the tab's session: a reload does not ask again.
        driver.refresh()
        wait.until(lambda d: d.find_element(By.ID, "app").is_displayed())
        self.assertFalse(driver.find_element(By.ID, "token-panel").is_displayed())
        self.assertEqual(driver.execute_script("return sessionStorage.getItem('zub6.token');"), "bench-secret")
        # Forgetting it asks again.
        driver.find_element(By.ID, "forget-token").click()
        self.assertTrue(driver.find_element(By.ID, "token-panel").is_displayed())
        self.assertIsNone(driver.execute_script("return sessionStorage.getItem('zub6.token');"))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--zub6", required=True)
    parser.add_argument("--pos", required=True)
    TOOLS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
