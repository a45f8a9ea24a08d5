/*
Language: GN
Description: the meta-build language of GN build files (.gn, .gni).
No grammar for it ships with the highlighter package, so this one is ours, in the same format.
*/
module.exports = function gn(hljs) {
  const KEYWORDS = {
    keyword: ['if', 'else', 'foreach', 'template', 'import', 'declare_args', 'forward_variables_from'],
    literal: ['true', 'false'],
    built_in: [
      'action', 'action_foreach', 'bundle_data', 'copy', 'create_bundle', 'executable', 'generated_file',
      'group', 'loadable_module', 'rust_library', 'shared_library', 'source_set', 'static_library', 'target',
      'toolchain', 'tool', 'config', 'pool', 'assert', 'defined', 'exec_script', 'filter_exclude',
      'filter_include', 'get_label_info', 'get_path_info', 'get_target_outputs', 'getenv', 'print',
      'process_file_template', 'read_file', 'rebase_path', 'set_default_toolchain', 'set_defaults',
      'split_list', 'string_join', 'string_replace', 'string_split', 'write_file', 'not_needed'
    ],
    variable: [
      'sources', 'deps', 'public_deps', 'data_deps', 'configs', 'public_configs', 'all_dependent_configs',
      'defines', 'include_dirs', 'cflags', 'cflags_c', 'cflags_cc', 'ldflags', 'libs', 'lib_dirs',
      'inputs', 'outputs', 'args', 'script', 'public', 'visibility', 'output_name', 'output_dir',
      'testonly', 'data', 'target_name', 'target_out_dir', 'target_gen_dir', 'root_build_dir',
      'root_gen_dir', 'root_out_dir', 'current_cpu', 'current_os', 'target_cpu', 'target_os',
      'host_cpu', 'host_os', 'is_debug', 'invoker'
    ]
  };
  const SUBST = {
    scope: 'subst',
    variants: [
      { begin: /\$\{/, end: /\}/ },
      { begin: /\$[A-Za-z_][A-Za-z0-9_]*/ }
    ],
    keywords: KEYWORDS
  };
  const STRING = {
    scope: 'string',
    begin: /"/,
    end: /"/,
    illegal: /\n/,
    contains: [hljs.BACKSLASH_ESCAPE, SUBST]
  };
  return {
    name: 'GN',
    aliases: ['gn', 'gni'],
    keywords: KEYWORDS,
    contains: [
      hljs.HASH_COMMENT_MODE,
      STRING,
      {
        scope: 'title.function.invoke',
        match: /\b[A-Za-z_][A-Za-z0-9_]*(?=\s*\()/,
        keywords: KEYWORDS,
        relevance: 0
      },
      { scope: 'number', match: /-?\b\d+\b/, relevance: 0 },
      { scope: 'operator', match: /==|!=|<=|>=|&&|\|\||\+=|-=|[=<>!+-]/, relevance: 0 }
    ]
  };
};
