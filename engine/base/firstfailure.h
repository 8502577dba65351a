#pragma once

// Keeps the first non-zero status of a sequence whose steps all run.
class FirstFailure
{
public:
    int operator()(int status)
    {
        if (m_status == 0)
            m_status = status;
        return status;
    }
    int status() const { return m_status; }

private:
    int m_status = 0;
};
