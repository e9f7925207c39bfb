#include "platform/process.h"

#include "platform/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kestrova::platform {

static std::vector<char*> c_argv(const std::vector<std::string>& argv)
{
    std::vector<char*> out;
    for (const std::string& a : argv)
        out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

void exec_replace(const std::string& path, const std::vector<std::string>& argv)
{
    std::vector<char*> args = c_argv(argv);
    ::execv(resolve_path(path).c_str(), args.data());
}

std::optional<std::string> environment_value(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

bool set_environment_value(const std::string& name, const std::string& value)
{
    return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

static bool is_executable_file(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> find_program(const std::string& name)
{
    std::vector<std::string> dirs{current_dir_text()};
    if (const char* path = std::getenv("PATH")) {
        std::string p(path);
        size_t start = 0;
        while (start <= p.size()) {
            size_t colon = p.find(':', start);
            std::string dir = p.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            dirs.push_back(dir.empty() ? std::string("./") : dir + "/");   // an empty entry is the current directory
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
    }
    for (const std::string& dir : dirs) {
        std::string candidate = resolve_path(dir + name);
        if (is_executable_file(candidate))
            return candidate;
    }
    return std::nullopt;
}

int run_program(const std::string& path, const std::vector<std::string>& argv)
{
    std::vector<char*> args = c_argv(argv);
    std::string resolved = resolve_path(path);
    pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        int null_fd = ::open("/dev/null", O_RDONLY);
        if (null_fd >= 0) {
            ::dup2(null_fd, 0);
            if (null_fd != 0)
                ::close(null_fd);
        }
        ::execv(resolved.c_str(), args.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (!WIFEXITED(status))
        return -1;
    int code = WEXITSTATUS(status);
    return code == 127 && !is_executable_file(resolved) ? -1 : code;
}

int run_batch(const std::string& file, const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"sh", resolve_path(file)};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program("/bin/sh", argv);
}

static ExitHook exit_hook = nullptr;

void set_exit_hook(ExitHook hook) { exit_hook = hook; }

void exit_process(int code)
{
    if (exit_hook != nullptr)
        exit_hook(code);
    std::exit(code);
}

}  // namespace kestrova::platform
