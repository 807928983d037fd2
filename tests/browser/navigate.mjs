// Navigations that survive a change of the network. Chromium ends a load
// with net::ERR_NETWORK_CHANGED when an address of the machine changes while
// it runs; in a namespace made a moment ago that is the kernel finishing its
// own set-up, not the page failing. Such a navigation is made again, a few
// times, after a pause; any other failure is the test's failure.

export const networkChanged = (e) => /net::ERR_NETWORK_CHANGED/.test(String(e && e.message));

let repeated = 0;
// How many navigations were made again in this run.
export const navigationsRepeated = () => repeated;

// Runs `go` (a page.goto or page.reload) until it does not meet a network
// change, at most `tries` times; the last failure is thrown.
export async function navigate(go, { tries = 4, pauseMs = 1000, log = console.log } = {}) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await go();
    } catch (e) {
      if (!networkChanged(e) || attempt >= tries) throw e;
      repeated++;
      log(`# the network changed during a navigation (try ${attempt} of ${tries}); navigating again`);
      await new Promise((resolve) => setTimeout(resolve, pauseMs * attempt));
    }
  }
}
