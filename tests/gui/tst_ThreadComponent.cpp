/*
 * Tests the worker component's life cycle and its two ways of reaching the user-interface thread.
 * Each test builds a ThreadComponent around a pass function, starts it, and steers it with Stop,
 * WaitWhilePainting, PauseWhileActive and HandOver. Gate lets a test hold a pass at a known point,
 * so that Stop and the waits can be checked against a pass that is still running. Where a pass
 * must stop its own component, the pointer `self` is set after construction, and the lambda reads
 * it only when a pass runs. The last tests check that MessageBox calls from a worker are answered
 * by the innermost MessageBoxRecorder.
 */
#include "MessageBox.h"
#include "ThreadComponent.h"

#include <QApplication>
#include <QTest>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace {

// A door a pass waits at until the test opens it.
class Gate {
public:
    // Sets FWaiting and notifies before blocking, so WaitUntilReached wakes while this pass is
    // still held. FOpen is never cleared, so once the gate is opened every later Pass returns at
    // once.
    void Pass() {
        std::unique_lock lock(FMutex);
        FWaiting = true;
        FChanged.notify_all();
        FChanged.wait(lock, [this] { return FOpen; });
    }
    // Returns as soon as any Pass has begun. Because FWaiting stays true, a second call returns at
    // once, so one Gate marks a single point in a test.
    void WaitUntilReached() {
        std::unique_lock lock(FMutex);
        FChanged.wait(lock, [this] { return FWaiting; });
    }
    void Open() {
        std::lock_guard lock(FMutex);
        FOpen = true;
        FChanged.notify_all();
    }

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    // Both flags only ever go from false to true, and only under FMutex.
    bool FWaiting = false;
    bool FOpen = false;
};

} // namespace

class TestThreadComponent : public QObject {
    Q_OBJECT

private slots:
    void stopLetsThePassInProgressEnd() {
        Gate gate;
        std::atomic<int> passes{0};
        ThreadComponent worker(QStringLiteral("worker"), [&] {
            // Only the first pass blocks at the gate; later passes just count, which is how the
            // test sees whether any pass ran after Stop.
            if (++passes == 1)
                gate.Pass();
        });
        worker.Start();
        gate.WaitUntilReached();
        // Stop returns while the pass is still held at the gate. Active is false at once, but
        // Stopped stays false until the pass in progress ends.
        worker.Stop();
        QVERIFY(!worker.Active());
        QVERIFY2(!worker.Stopped(), "a pass is still in progress");
        gate.Open();
        worker.WaitWhilePainting();
        QVERIFY(worker.Stopped());
        const int afterStop = passes;
        // Waiting 30 ms with the count unchanged shows that no new pass starts once the component
        // has stopped.
        QTest::qWait(30);
        QCOMPARE(passes.load(), afterStop);
    }

    void startAgainResumesThePasses() {
        std::atomic<int> passes{0};
        ThreadComponent worker(QStringLiteral("worker"), [&] { ++passes; });
        worker.Start();
        QTRY_VERIFY(passes > 0);
        worker.Stop();
        worker.WaitWhilePainting();
        const int paused = passes;
        worker.Start();
        QTRY_VERIFY(passes > paused);
    }

    // The password check's pattern: one pass that deactivates its own component.
    void aPassThatStopsItsComponentRunsOncePerStart() {
        std::atomic<int> passes{0};
        ThreadComponent* self = nullptr;
        ThreadComponent worker(QStringLiteral("check"), [&] {
            ++passes;
            self->Stop();
        });
        // Set after construction because the pass needs the object itself. The lambda captures
        // `self` by reference, so it reads the pointer only when a pass runs, which is after
        // Start.
        self = &worker;
        for (int start = 1; start <= 3; ++start) {
            worker.Start();
            worker.WaitWhilePainting();
            // The count equals the round number: each Start gives exactly one pass, because the
            // pass stops its own component and the loop ends after it.
            QCOMPARE(passes.load(), start);
        }
    }

    // The detection pass's pause: it lasts its length while the component is active and ends as
    // soon as the component is stopped.
    void aPauseEndsWhenTheComponentStops() {
        Gate paused;
        std::atomic<int> fullPauses{0};
        std::atomic<int> cutPauses{0};
        ThreadComponent* self = nullptr;
        ThreadComponent worker(QStringLiteral("detection"), [&] {
            // A 1 ms pause while the component is active runs its full length and returns true.
            // The hour-long pause below returns false because Stop cuts it short, so the test
            // finishes instead of hanging for an hour.
            if (self->PauseWhileActive(std::chrono::milliseconds(1)))
                ++fullPauses;
            paused.Pass();
            if (!self->PauseWhileActive(std::chrono::hours(1)))
                ++cutPauses;
        });
        self = &worker;
        worker.Start();
        paused.WaitUntilReached();
        paused.Open();
        worker.Stop();
        worker.WaitWhilePainting();
        QCOMPARE(fullPauses.load(), 1);
        QCOMPARE(cutPauses.load(), 1);
    }

    void aLimitedWaitTellsWhetherThePassEnded() {
        Gate gate;
        ThreadComponent worker(QStringLiteral("worker"), [&] { gate.Pass(); });
        worker.Start();
        gate.WaitUntilReached();
        worker.Stop();
        // A 20 ms limited wait returns false while the pass is still held at the gate.
        QVERIFY(!worker.WaitWhilePainting(std::chrono::milliseconds(20)));
        gate.Open();
        QVERIFY(worker.WaitWhilePainting(std::chrono::milliseconds(10000)));
        QVERIFY(worker.Stopped());
    }

    void aFailingPassDoesNotEndTheWorker() {
        std::atomic<int> passes{0};
        ThreadComponent worker(QStringLiteral("worker"), [&] {
            if (++passes == 1)
                throw std::runtime_error("dongle gone");
        });
        worker.Start();
        // The first pass throws, yet a second pass follows, so an exception from a pass does not
        // end the worker's loop.
        QTRY_VERIFY(passes >= 2);
    }

    void withoutHandlerOnlyTheActiveFlagChanges() {
        // With no handler, no pass can be in progress, so Stopped follows the Active flag at once,
        // both before Start and right after Stop.
        ThreadComponent worker(QStringLiteral("idle"));
        QVERIFY(worker.Stopped());
        worker.Start();
        QVERIFY(worker.Active());
        QVERIFY(!worker.Stopped());
        worker.Stop();
        QVERIFY(worker.Stopped());
        worker.WaitWhilePainting();
    }

    // A worker that hands a change to the user-interface thread while that thread waits for it
    // must not deadlock: the wait serves hand-overs.
    void waitingServesTheWorkersHandOver() {
        QObject window;
        std::atomic<int> handedOver{0};
        QThread* ranOn = nullptr;
        ThreadComponent* self = nullptr;
        ThreadComponent worker(QStringLiteral("worker"), [&] {
            // This pass blocks until the window's thread has run the change. The test thread is
            // sitting in WaitWhilePainting at that moment, so the test only completes if that wait
            // runs hand-overs; ranOn confirms the change ran on the window's thread.
            HandOver(&window, [&] {
                ranOn = QThread::currentThread();
                ++handedOver;
            });
            self->Stop();
        });
        self = &worker;
        worker.Start();
        worker.WaitWhilePainting();
        QCOMPARE(handedOver.load(), 1);
        QCOMPARE(ranOn, window.thread());
    }

    void destroyingWaitsForAPassThatHandsOver() {
        QObject window;
        Gate gate;
        std::atomic<bool> changed{false};
        {
            // When the block ends, the destructor runs on the thread that owns `window`, while the
            // pass is still waiting on its HandOver. `changed` can only be true afterwards if
            // destruction waited for the pass and let the hand-over run.
            ThreadComponent worker(QStringLiteral("save"), [&] {
                gate.Pass();
                HandOver(&window, [&] { changed = true; });
            });
            worker.Start();
            gate.WaitUntilReached();
            gate.Open();
        }
        QVERIFY2(changed, "the pass in progress was finished before the component went away");
    }

    void handOverOnTheOwningThreadRunsAtOnce() {
        QObject window;
        bool ran = false;
        // Called on the thread that owns the object, HandOver runs the function before it returns,
        // with no event loop needed.
        HandOver(&window, [&] { ran = true; });
        QVERIFY(ran);
    }

    void handOverCarriesAnExceptionBackToTheWorker() {
        QObject window;
        std::atomic<bool> caught{false};
        ThreadComponent* self = nullptr;
        ThreadComponent worker(QStringLiteral("worker"), [&] {
            try {
                // The exception thrown on the user-interface thread is rethrown from the worker's
                // HandOver call, where this catch receives it.
                HandOver(&window, [] { throw std::runtime_error("window change failed"); });
            } catch (const std::runtime_error&) {
                caught = true;
            }
            self->Stop();
        });
        self = &worker;
        worker.Start();
        worker.WaitWhilePainting();
        QVERIFY(caught);
    }

    void aWorkersMessageBoxIsShownOnTheUserInterfaceThread() {
        MessageBoxRecorder boxes;
        boxes.AnswerNext(MessageBox::Answer::Yes);
        std::atomic<bool> answeredYes{false};
        ThreadComponent* self = nullptr;
        ThreadComponent worker(QStringLiteral("worker"), [&] {
            // A box requested from the worker is answered from the recorder's queued Yes, and the
            // recorder logs its text, icon and buttons.
            answeredYes = MessageBox::Show(nullptr, QStringLiteral("Do you want to reset lock?"),
                                           MessageBox::Icon::Question,
                                           MessageBox::Buttons::YesNo) == MessageBox::Answer::Yes;
            self->Stop();
        });
        self = &worker;
        worker.Start();
        worker.WaitWhilePainting();
        QVERIFY(answeredYes);
        QCOMPARE(boxes.Shown().size(), size_t(1));
        QCOMPARE(boxes.Shown()[0].Text, QStringLiteral("Do you want to reset lock?"));
        QCOMPARE(boxes.Shown()[0].Icon, MessageBox::Icon::Question);
        QCOMPARE(boxes.Shown()[0].Buttons, MessageBox::Buttons::YesNo);
    }

    // The innermost live recorder takes every box. Once its queued Yes is used up, a Yes/No box
    // gets No and an OK box gets Ok. After the inner recorder is destroyed, the outer one records
    // again.
    void anUnansweredBoxGetsTheAnswerThatChangesNothing() {
        MessageBoxRecorder outer;
        {
            MessageBoxRecorder inner;
            inner.AnswerNext(MessageBox::Answer::Yes);
            QCOMPARE(MessageBox::Show(nullptr, QStringLiteral("first"), MessageBox::Icon::Question,
                                      MessageBox::Buttons::YesNo),
                     MessageBox::Answer::Yes);
            QCOMPARE(MessageBox::Show(nullptr, QStringLiteral("second"), MessageBox::Icon::Question,
                                      MessageBox::Buttons::YesNo),
                     MessageBox::Answer::No);
            QCOMPARE(MessageBox::Show(nullptr, QStringLiteral("third"), MessageBox::Icon::Error,
                                      MessageBox::Buttons::Ok),
                     MessageBox::Answer::Ok);
            QCOMPARE(inner.Shown().size(), size_t(3));
        }
        MessageBox::Show(nullptr, QStringLiteral("after"), MessageBox::Icon::None, MessageBox::Buttons::Ok);
        QCOMPARE(outer.Shown().size(), size_t(1));
        QCOMPARE(outer.Shown()[0].Text, QStringLiteral("after"));
    }
};

QTEST_MAIN(TestThreadComponent)
#include "tst_ThreadComponent.moc"
