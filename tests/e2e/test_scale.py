"""The group at LAN-party scale: copies started together on separate hosts list each other and stay listed, a copy
that dies is dropped everywhere, and a copy that was out of reach for a moment comes back by itself."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peers  # noqa: E402

COPIES = 48
# Generous: on this machine they are complete well within a second of the last start (see bench/lab_bench.py).
COMPLETE_WITHIN = 30.0
# The copy's player sessions end, and their reconnection has the group's time-out (6 s) to come up.
DROPPED_WITHIN = 60.0


def setUpModule():
    peers.announce_if_not_run()


class LanParty(peers.LabTest):
    def test_copies_started_together_list_each_other_and_a_killed_one_is_dropped_by_all(self):
        lab = self.lab(COPIES)
        crowd = peers.Crowd(lab, COPIES)
        self.assertTrue(crowd.wait_all_complete(COMPLETE_WITHIN), f"incomplete (name, listed): {crowd.incomplete()}")
        _, last = crowd.started_span()
        print(f"\n{COPIES} copies: every list complete {crowd.complete_at() - last:.0f} ms after the last start",
              file=sys.stderr)
        self.assertEqual(crowd.left_events(), [], "nobody left")

        victim = COPIES // 2
        killed = crowd.kill(victim)
        deadline = time.monotonic() + DROPPED_WITHIN
        while crowd.dropped_at(victim, killed) is None and time.monotonic() < deadline:
            crowd.pump()
        still = [crowd.names[j] for j in range(COPIES) if j != victim and
                 (crowd.names[victim], lab.hosts[victim].ip) in crowd.peers[j].latest_members()]
        self.assertEqual(still, [], f"still listing the killed copy after {DROPPED_WITHIN:.0f} s")
        self.assertTrue(crowd.all_complete(), f"the others lost each other: {crowd.incomplete()}")
        self.assertEqual([e for e in crowd.left_events() if e[1] != crowd.names[victim]], [],
                         "only the killed copy left")
        crowd.quit()

    def test_a_copy_out_of_reach_while_another_joined_comes_back_without_anyone_doing_anything(self):
        lab = self.lab(3)
        # B joins through A's address: the join request ends A's search, and B never searches, so once they list
        # each other neither of them broadcasts any more and only C's own messages could meet B.
        a = peers.native(lab, 0, "A")
        self.assertIsNotNone(a.wait_for(lambda e: e["event"] == "started", 10), a.stderr[-5:])
        b = peers.native(lab, 1, "B", "--join-ip", lab.hosts[0].ip)
        ha, hb, hc = (("A", lab.hosts[0].ip), ("B", lab.hosts[1].ip), ("C", lab.hosts[2].ip))
        self.assertEqual(a.wait_members({hb}), [hb], a.stderr[-5:])
        self.assertEqual(b.wait_members({ha}), [ha], b.stderr[-5:])

        # B is off the network while C joins: C learns of B from A's answer, cannot reach it and drops it, and B
        # never hears of C. Nothing the players do brings them together afterwards.
        lab.hosts[1].unplug()
        c = peers.native(lab, 2, "C", "--timeout", "1")
        self.assertIsNotNone(c.wait_for(lambda e: e["event"] == "member_left" and e["name"] == "B", 30),
                             f"C never dropped B: {c.latest_members()}")
        self.assertEqual(c.wait_members({ha}, 10), [ha])
        lab.hosts[1].plug()

        # C asks B again now and then; the first request that arrives lists each in the other's list.
        self.assertEqual(c.wait_members({ha, hb}, 30), sorted([ha, hb]))
        self.assertEqual(b.wait_members({ha, hc}, 30), sorted([ha, hc]))
        self.assertEqual(a.wait_members({hb, hc}, 5), sorted([hb, hc]))
        for p in (a, b, c):
            self.assertEqual(p.quit(), 0)


if __name__ == "__main__":
    unittest.main()
