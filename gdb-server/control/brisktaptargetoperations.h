#pragma once

// The target commands of the control protocol ("setMcu", "blank", "detect", "erase", "read",
// "programming"), each one engine procedure with progress messages and a status reply
// {"command", "status" (a number), "statusMsg", and the command's own member}; and the memory
// image the GDB engine adapter programs flash from (resetImage, isAddressInFlash, addToImage,
// programTarget). Worker thread only; every engine call blocks.

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class HalvaneInterface;
class MemoryManager;
class TargetDescriptor;

class BrisktapTargetOperations : public QObject
{
    Q_OBJECT
public:
    // Selects `mcu` in the engine.
    BrisktapTargetOperations(HalvaneInterface *engine, const QString &mcu,
                             QObject *parent = nullptr);
    ~BrisktapTargetOperations() override;

    // A status that refuses every command while it is not 0 (the commands then do nothing and
    // answer it); the image operations are not affected.
    void setRefusal(std::function<int()> refusal) { m_refusal = std::move(refusal); }

    // Commands: the request's parameters as JSON text in, the reply body out.
    QByteArray setMcu(const QByteArray &parameters);
    QByteArray blank(const QByteArray &parameters);
    QByteArray detect(const QByteArray &parameters);
    QByteArray erase(const QByteArray &parameters);
    QByteArray read(const QByteArray &parameters);
    QByteArray write(const QByteArray &parameters);

    int selectMcu(const QString &mcu);
    // The procedure around one engine body: connect to the probe's debug link, claim the target
    // interface, connect to the target, the body, then release what was taken in reverse order.
    // A body that throws is a failure (status 1) and still releases everything.
    int runOperation(int connectMode, const std::function<int()> &body);
    int loadProgrammingFile(const QJsonObject &parameters);
    // Erase (sector or mass, by "Erase Type"), write, verify when "Verify after Write" is on,
    // reset. With verifyFirst a target that already holds the image is only reset.
    int programTarget(bool verifyFirst);

    // The image's side, for the GDB engine adapter.
    // An empty image on the map of the MCU the engine has loaded, which must be `mcu`: select
    // it first.
    void resetImage(const QString &mcu);
    // Both the first and the last byte of the range lie in the CODE section.
    bool isAddressInFlash(uint32_t address, uint32_t length) const;
    bool addToImage(uint32_t address, const QByteArray &bytes);
    MemoryManager *image() const { return m_image.get(); }
    void setDebugEnable(bool enable) { m_debugEnable = enable; }

signals:
    void signalProgress(const QByteArray &message);

public slots:
    void slotOperationProgress(int percent);

private:
    void emitProgress(int percent, const QString &info);
    // The command's reply; it tells the reason of the procedure's failure, once.
    QByteArray reply(const QString &command, int status, const char *member = nullptr,
                     const QJsonValue &value = QJsonValue());
    // The status text of `status`; for an image that did not load, with which of the two
    // causes it was and where (as the suite words them); for a failed procedure, with the
    // engine's reason after it in parentheses.
    QString statusText(int status) const;
    // Keeps the engine's reason for a failed step of a procedure, asked right after the call
    // (the next call of the engine starts afresh): the target voltage and the part's range, a
    // refused probe link; for a step after the probe was connected whose probe's link failed,
    // that the probe stopped answering and what to do. The step's status.
    int keepReason(int status, bool probeConnected);
    int refusal() const { return m_refusal ? m_refusal() : 0; }
    QSharedPointer<TargetDescriptor> descriptor();
    // The engine is shared: a GDB session may have selected another MCU since this client's
    // selection. Selects the client's MCU again when so; its status.
    // Creates m_mcu's target in the engine; its status, and why it failed where the engine says.
    int createTarget();
    int reselectMcu();

    HalvaneInterface *m_engine;
    QSharedPointer<TargetDescriptor> m_descriptor;
    std::unique_ptr<MemoryManager> m_image;
    std::function<int()> m_refusal;
    bool m_result = false;
    int m_status = 0;
    // Why the last programming data did not load; empty when it loaded.
    QString m_imageProblem;
    // Why the running procedure's failed step failed, in the engine's words; empty when it gave
    // none or nothing failed.
    QString m_reason;
    QString m_operationName;
    int m_mcuStatus = 0;
    // Why the engine could not serve m_mcu (the pack it refused and the reason), if it said.
    QString m_mcuProblem;
    QString m_mcu;
    // Writes and resets as for debugging until a "programming" request says otherwise.
    bool m_debugEnable = true;
    // Engine progress becomes progress messages only while a command's procedure runs.
    bool m_running = false;
};
