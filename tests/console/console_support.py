"""The real zub6 and a real headless browser for the console's tests and pictures.

Module starts zub6 without a window in a temporary directory (TCP and the control plane on ports the
system picks) and reads the ports from its `Link:` and `Control:` lines; pos() sends a command with the
real zub6-pos client; browser() opens Debian's chromium through chromium-driver.
"""
import json
import os
import re
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


class Module:
    def __init__(self, zub6, pos, token=None, extra=()):
        self.pos_tool = pos
        self.token = token
        self.dir = tempfile.TemporaryDirectory(prefix="zub6-console-")
        args = [zub6, "--headless", "--dir", self.dir.name, "--accept-conditions", "--protocol", "tcp",
                "--tcp-port", "0", "--listen-address", "127.0.0.1", "--control-port", "0", *extra]
        if token:
            args += ["--control-token", token]
        self.output = open(os.path.join(self.dir.name, "module.out"), "w+", encoding="latin-1")
        self.process = subprocess.Popen(args, stdout=self.output, stderr=subprocess.STDOUT)
        self.url, self.port = self._ports()

    def _ports(self):
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            self.output.seek(0)
            text = self.output.read()
            control = re.search(r"^Control: (http://\S+)", text, re.M)
            link = re.search(r"^Link: TSM500 on TCP.* port (\d+)", text, re.M)
            if control and link:
                return control.group(1), int(link.group(1))
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        raise RuntimeError("zub6 did not start; its output:\n" + text)

    def pos(self, command, expect_ok=True):
        """Sends one command as a POS over TCP; the tool's output (the reply as the POS got it)."""
        done = subprocess.run([self.pos_tool, "--port", str(self.port), command], capture_output=True,
                              text=True, encoding="latin-1", timeout=20)
        if expect_ok and done.returncode != 0:
            raise AssertionError(f"zub6-pos {command}: exit {done.returncode}: {done.stdout}{done.stderr}")
        return done

    def call(self, method, path, body=None, token=None):
        """One HTTP call to the control plane: (status, headers, parsed JSON or text)."""
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.url + path, data=data, method=method)
        if token or self.token:
            request.add_header("Authorization", "Bearer " + (token or self.token))
        try:
            with urllib.request.urlopen(request, timeout=10) as answer:
                status, headers, raw = answer.status, answer.headers, answer.read()
        except urllib.error.HTTPError as error:
            status, headers, raw = error.code, error.headers, error.read()
        if headers.get("Content-Type", "").startswith("application/json"):
            return status, headers, json.loads(raw)
        return status, headers, raw.decode("latin-1")

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.output.close()
        self.dir.cleanup()


def browser(width=1366, height=768):
    """Headless chromium with its console log readable (get_log("browser"))."""
    options = webdriver.ChromeOptions()
    options.binary_location = os.environ.get("ZUB6_CHROMIUM", "/usr/bin/chromium")
    for flag in ("--headless=new", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run",
                 "--disable-extensions", f"--window-size={width},{height}"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # chromium's sandbox does not run as root
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service(os.environ.get("ZUB6_CHROMEDRIVER", "/usr/bin/chromedriver"))
    driver = webdriver.Chrome(options=options, service=service)
    driver.set_page_load_timeout(15)
    driver.set_script_timeout(15)
    return driver


def viewport(driver, width, height):
    """The page's viewport set to exactly width x height CSS pixels, as on that screen."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 600})
